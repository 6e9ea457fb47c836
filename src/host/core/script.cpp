#include "core/script.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <sstream>

#include "core/keys.h"
#include "core/options.h"

namespace host {

bool parse_script(const std::string& text, std::vector<emu::KeyEvent>& keys, std::string& error) {
  std::vector<emu::KeyEvent> out;
  // In time order; events at the same time keep their order.
  auto add_key = [&out](std::uint64_t t, std::uint8_t scan, std::uint8_t ch = 0) {
    const auto at =
        std::upper_bound(out.begin(), out.end(), t,
                         [](std::uint64_t v, const emu::KeyEvent& e) { return v < e.time_us; });
    out.insert(at, emu::KeyEvent{t, scan, ch});
  };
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
  keys = std::move(out);
  return true;
}

}  // namespace host
