/*
 * Serves the emulated PC from queues and buffers on machine time. Keys wait in keys_ and timed
 * calls in calls_; next_key_time and next_deadline tell when the earliest is due, and take_key and
 * deadline hand it over. Each addition to either queue is followed by schedule_changed(). Timed
 * calls and retrace can end the run by throwing emu::Stop with its exit status.
 */
#include "headless/headless.h"

#include <cinttypes>
#include <cstdio>
#include <utility>

#include "core/report.h"
#include "core/script.h"
#include "core/signals.h"
#include "machine.h"

namespace host {

HeadlessHost::HeadlessHost() = default;

HeadlessHost::~HeadlessHost() = default;

void HeadlessHost::add_key(std::uint64_t t, std::uint8_t scan, std::uint8_t ch) {
  keys_.add(t, scan, ch);
  schedule_changed();
}

bool HeadlessHost::load_script_file(const std::string& path, std::string& error) {
  std::string text;
  return read_script_file(path, text, error) && load_script_text(std::move(text), error);
}

bool HeadlessHost::load_script_text(std::string text, std::string& error) {
  if (!keys_.add_script(std::move(text), error)) return false;
  schedule_changed();  // loaded while the program runs, too
  return true;
}

void HeadlessHost::add_shot(std::uint64_t t, const std::string& path) {
  // The path is captured by copy, since the call runs after add_shot has returned.
  calls_.emplace(t, [path](std::uint64_t, const emu::Screen& screen) {
    std::string error;
    if (!write_png(path, render(screen), error)) {
      report("%s", error.c_str());
      throw emu::Stop{2};
    }
  });
  schedule_changed();
}

void HeadlessHost::set_until(std::uint64_t t) {
  // Calls at equal times run in the order they were added, so a shot added earlier for the same
  // time is still written.
  calls_.emplace(t, [](std::uint64_t, const emu::Screen&) { throw emu::Stop{124}; });
  schedule_changed();
}

void HeadlessHost::at(std::uint64_t t,
                      std::function<void(std::uint64_t now, const emu::Screen&)> fn) {
  calls_.emplace(t, std::move(fn));
  schedule_changed();
}

bool HeadlessHost::set_opl_log(const std::string& path, std::string& error) {
  return opl_log_.open(path, error);
}

bool HeadlessHost::finish_opl_log(std::string& error) {
  // With no log open there is nothing to commit, which counts as success.
  return !opl_log_.is_open() || opl_log_.commit(error);
}

std::uint64_t HeadlessHost::last_key_time() const {
  return keys_.last_time();
}

bool HeadlessHost::take_key(std::uint64_t now, emu::KeyEvent& ev) {
  if (keys_.next_time() > now) return false;
  ev = keys_.take();
  if (key_taken) key_taken(now, ev);
  return true;
}

std::uint64_t HeadlessHost::next_key_time() {
  return keys_.next_time();
}

std::uint64_t HeadlessHost::next_deadline() {
  return calls_.empty() ? emu::kNever : calls_.begin()->first;
}

void HeadlessHost::deadline(std::uint64_t now, const emu::Screen& screen) {
  // Each call is taken out before it runs, so it may add others or throw without being run twice.
  // The front is looked up again each round, so a call added for a time already reached runs in
  // this same loop.
  while (!calls_.empty() && calls_.begin()->first <= now) {
    auto fn = std::move(calls_.begin()->second);
    calls_.erase(calls_.begin());
    fn(now, screen);
  }
}

void HeadlessHost::retrace(std::uint64_t, const emu::Screen&) {
  ++retraces_;
  // A caught signal ends the run at the next frame, through its exit path.
  if (const int signal = interruption(); signal != 0) throw emu::Stop{interrupted_status(signal)};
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
  if (opl_log_.is_open()) {
    // Large enough: a 64-bit time has at most 20 digits, and the rest with its terminator takes 8.
    char line[40];
    const int n = std::snprintf(line, sizeof line, "%" PRIu64 " %02X %02X\n", t_us, reg, value);
    opl_log_.write(std::string_view(line, static_cast<std::size_t>(n)));
  }
  if (opl_sink) opl_sink(t_us, reg, value);
}

}  // namespace host
