/*
 * Hands a replay's keys to the PC as its clock reaches them. open() comes first and fills the
 * queue; take_key() empties it, which is how ended_at() knows the replay is over, and restart()
 * fills it again from the kept text. The recorder is fed apart from the queue, through taken(), so
 * save() works without a replay too.
 */
#include "desktop/replay.h"

#include <cinttypes>

#include "core/report.h"
#include "core/script.h"

namespace host {

DesktopReplay::~DesktopReplay() {
  std::string error;
  if (opl_log_.is_open() && !opl_log_.commit(error)) report("%s", error.c_str());
}

bool DesktopReplay::open(const Options& o, const std::string& replay, Recorder* recorder,
                         std::string& error) {
  recorder_ = recorder;
  if (!replay.empty()) {
    if (!keys_.add_script(replay, error)) {
      error = o.replay + ": " + error;
      return false;
    }
    replaying_ = true;
    text_ = replay;
  }
  if (!o.opl_log.empty()) {
    if (!opl_log_.open(o.opl_log, error)) return false;
  }
  return true;
}

bool DesktopReplay::take_key(std::uint64_t now, emu::KeyEvent& ev) {
  if (keys_.next_time() > now) return false;
  ev = keys_.take();
  return true;
}

std::uint64_t DesktopReplay::next_key_time() const {
  return keys_.next_time();
}

std::uint64_t DesktopReplay::ended_at() const {
  if (!replaying_ || keys_.next_time() != emu::kNever) return emu::kNever;
  return keys_.last_time();
}

void DesktopReplay::restart() {
  if (replaying_) {
    // A fresh queue, or keys not yet taken would play along with the new ones.
    keys_ = ScriptKeys{};
    std::string error;
    keys_.add_script(text_, error);  // read as well once already
  }
  if (recorder_) recorder_->restart();
}

void DesktopReplay::taken(std::uint64_t now, const emu::KeyEvent& ev) {
  if (recorder_) recorder_->key(now, ev.scan, ev.ch);
}

void DesktopReplay::opl_write(std::uint64_t t, std::uint8_t reg, std::uint8_t value) {
  if (opl_log_.is_open()) {
    char line[40];
    // The longest line has 20 digits, two spaces, four hex digits and a newline: 27 characters,
    // well within 40.
    const int n = std::snprintf(line, sizeof line, "%" PRIu64 " %02X %02X\n", t, reg, value);
    opl_log_.write(std::string_view(line, static_cast<std::size_t>(n)));
  }
}

void DesktopReplay::save() const {
  if (!recorder_) return;
  const std::string text = recorder_->text();
  for (int i = 0; i < 1000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "quorvane-%03d.replay", i);
    std::string error;
    bool exists = false;
    if (write_new_file(name, text, error, &exists)) {
      const std::size_t keys = recorder_->keys();
      report("saved %s (%zu key%s)", name, keys, keys == 1 ? "" : "s");
      return;
    }
    // Just a name already in use leads to the next number; another failure would likely repeat, so
    // it ends the search.
    if (!exists) {
      report("%s", error.c_str());
      return;
    }
  }
  report("no free quorvane-NNN.replay name left");
}

}  // namespace host
