#include "headless/headless.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

#include "core/keys.h"
#include "core/options.h"
#include "machine.h"

namespace host {

HeadlessHost::HeadlessHost() = default;

HeadlessHost::~HeadlessHost() {
  if (opl_log_ != nullptr) std::fclose(opl_log_);
}

void HeadlessHost::add_key(std::uint64_t t, std::uint8_t scan, std::uint8_t ch) {
  // Keep the queue sorted by time; events at the same time keep their order.
  const auto at =
      std::upper_bound(keys_.begin() + static_cast<std::ptrdiff_t>(next_key_), keys_.end(), t,
                       [](std::uint64_t v, const emu::KeyEvent& e) { return v < e.time_us; });
  keys_.insert(at, emu::KeyEvent{t, scan, ch});
}

bool HeadlessHost::load_script_file(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  return load_script_text(text.str(), error);
}

bool HeadlessHost::load_script_text(const std::string& text, std::string& error) {
  std::istringstream lines(text);
  std::string line;
  std::uint64_t previous = 0;
  int number = 0;
  auto fail = [&](const std::string& why) {
    error = "script line " + std::to_string(number) + ": " + why;
    return false;
  };
  while (std::getline(lines, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    std::istringstream words(line.substr(first));
    std::string when, action;
    words >> when >> action;
    const bool relative = !when.empty() && when[0] == '+';
    const auto seconds = parse_seconds(relative ? when.substr(1) : when);
    if (!seconds) return fail("bad time '" + when + "'");
    const std::uint64_t t = relative ? previous + *seconds : *seconds;
    previous = t;
    if (action == "press" || action == "down" || action == "up") {
      std::string name, extra;
      words >> name;
      if (words >> extra) return fail("one key after " + action);
      const auto codes = key_by_name(name);
      if (!codes) return fail("unknown key '" + name + "'");
      // No layout character: the PC's own table, with its shift and caps
      // lock state, decides what the key gives.
      if (action != "up") {
        for (auto c : codes->make) add_key(t, c);
      }
      if (action != "down") {
        const std::uint64_t tb = action == "press" ? t + 20000 : t;
        for (auto c : codes->brk) add_key(tb, c);
      }
    } else if (action == "type") {
      std::string rest;
      std::getline(words, rest);
      if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
      if (rest.empty()) return fail("type wants text");
      std::uint64_t tc = t;
      for (char c : rest) {
        const auto k = key_for_char(c);
        if (!k) return fail(std::string("no key types '") + c + "'");
        if (k->shift) add_key(tc, 0x2A);
        add_key(tc, k->scan, static_cast<std::uint8_t>(c));
        add_key(tc + 20000, static_cast<std::uint8_t>(k->scan | 0x80));
        if (k->shift) add_key(tc + 20000, 0xAA);
        tc += 60000;
      }
    } else if (action == "scan") {
      std::string hex;
      int count = 0;
      // HEX, or HEX=CH: a code with the character its keyboard layout gave.
      auto byte = [](const std::string& text) -> std::optional<std::uint8_t> {
        if (text.empty() || text.size() > 2 ||
            text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
          return std::nullopt;
        return static_cast<std::uint8_t>(std::strtoul(text.c_str(), nullptr, 16));
      };
      while (words >> hex) {
        const auto eq = hex.find('=');
        const auto code = byte(hex.substr(0, eq));
        const auto ch =
            eq == std::string::npos ? std::optional<std::uint8_t>(0) : byte(hex.substr(eq + 1));
        if (!code || !ch) return fail("bad scan code '" + hex + "'");
        add_key(t, *code, *ch);
        ++count;
      }
      if (count == 0) return fail("scan wants hex bytes");
    } else {
      return fail("unknown action '" + action + "'");
    }
  }
  return true;
}

void HeadlessHost::add_shot(std::uint64_t t, const std::string& path) {
  calls_.emplace(t, [path](std::uint64_t, const emu::Screen& screen) {
    std::string error;
    if (!write_png(path, render(screen), error))
      std::fprintf(stderr, "quorvane: %s\n", error.c_str());
  });
}

void HeadlessHost::set_until(std::uint64_t t) {
  calls_.emplace(t, [](std::uint64_t, const emu::Screen&) { throw emu::Stop{124}; });
}

void HeadlessHost::at(std::uint64_t t,
                      std::function<void(std::uint64_t now, const emu::Screen&)> fn) {
  calls_.emplace(t, std::move(fn));
}

bool HeadlessHost::set_opl_log(const std::string& path, std::string& error) {
  opl_log_ = std::fopen(path.c_str(), "w");
  if (opl_log_ == nullptr) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

std::uint64_t HeadlessHost::last_key_time() const {
  return keys_.empty() ? 0 : keys_.back().time_us;
}

bool HeadlessHost::take_key(std::uint64_t now, emu::KeyEvent& ev) {
  if (next_key_ >= keys_.size() || keys_[next_key_].time_us > now) return false;
  ev = keys_[next_key_++];
  if (key_taken) key_taken(now, ev);
  return true;
}

std::uint64_t HeadlessHost::next_key_time() {
  return next_key_ < keys_.size() ? keys_[next_key_].time_us : emu::kNever;
}

std::uint64_t HeadlessHost::next_deadline() {
  return calls_.empty() ? emu::kNever : calls_.begin()->first;
}

void HeadlessHost::deadline(std::uint64_t now, const emu::Screen& screen) {
  while (!calls_.empty() && calls_.begin()->first <= now) {
    auto fn = std::move(calls_.begin()->second);
    calls_.erase(calls_.begin());
    fn(now, screen);
  }
}

void HeadlessHost::retrace(std::uint64_t, const emu::Screen&) {
  ++retraces_;
}

void HeadlessHost::console_out(std::string_view bytes) {
  console_.append(bytes);
  if (echo_) std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

void HeadlessHost::stdout_out(std::string_view bytes) {
  redirected_.append(bytes);
  if (echo_) std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

void HeadlessHost::opl_write(std::uint64_t t_us, std::uint8_t reg, std::uint8_t value) {
  if (record_opl_) opl_writes_.push_back({t_us, reg, value});
  if (opl_log_ != nullptr) std::fprintf(opl_log_, "%" PRIu64 " %02X %02X\n", t_us, reg, value);
  if (opl_sink) opl_sink(t_us, reg, value);
}

}  // namespace host
