// The browser's live PC: machine time paced by the page's monotonic clock,
// keys from the page, the picture and the sound out. The program keeps its
// one thread: each wait gives the page back its event loop (through
// Asyncify's emscripten_sleep) until the wall clock reaches the waited
// moment, and the machine then runs in a burst of about a frame past it.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/door.h"
#include "core/keys.h"
#include "core/replay.h"
#include "host.h"
#include "web/web_audio.h"
#include "web/web_view.h"

namespace host {

class WebPc final : public DoorHost {
 public:
  WebPc();

  // ---- from the page (its event handlers run while the program sleeps)
  void push_key(const KeyCodes& codes, bool down, std::uint8_t ch);
  void set_paused(bool paused);
  WebAudio& audio() { return audio_; }
  WebView& view() { return view_; }
  // Machine time by the wall clock, paused time left out.
  std::uint64_t wall_us() const;

  // Blocks (giving the page its loop) until a key arrives or a restart is asked.
  void wait_for_key();
  // Each run's PC starts its clock at 0; this host's own times (the page's
  // clock, the keys, the sound) run on across runs.
  void power_on();
  // A fresh power-on asked from the page: the running program stops.
  void request_restart() { restart_ = true; }
  // Whether a restart was asked since the last call.
  bool take_restart() { return std::exchange(restart_, false); }

  // ---- the run's replay: every key the PC takes, each campaign's score
  // From the next power-on each run is recorded under `header`.
  void record(const ReplayHeader& header) { header_ = header; }
  // The game's probes: a campaign began with a cheat, a campaign ended.
  void cheat() { cheated_ = true; }
  void campaign_over(unsigned score);
  // The running PC's replay so far; empty when it records none.
  std::string replay_text() const { return recorder_ ? recorder_->text() : ""; }

  // ---- watching a run: its keys instead of the page's, the end said
  // The keys to play from the next power-on, and the campaigns they end;
  // the page's keys are not taken.
  void watch(std::vector<emu::KeyEvent> keys, std::size_t campaigns);
  // Whether the run being watched has played out: a few seconds after its
  // last key and its last campaign's end (a minute after its last key at
  // most).
  bool watch_over() const { return watch_over_; }

  // ---- emu::Host
  bool live() const override { return true; }
  std::uint64_t clock_us() override;
  void sleep_until(std::uint64_t t_us) override;
  bool take_key(std::uint64_t now, emu::KeyEvent& ev) override;
  std::uint64_t next_key_time() override;
  void retrace(std::uint64_t now, const emu::Screen& screen) override;
  bool retrace_ahead(std::uint64_t at, const emu::Screen& screen) override;
  void mode_changed(std::uint64_t now, const emu::Screen& screen) override;
  void console_out(std::string_view bytes) override;
  void stdout_out(std::string_view bytes) override;
  void opl_write(std::uint64_t t_us, std::uint8_t reg, std::uint8_t value) override;
  bool quit_requested() override { return restart_ || watch_over_; }

 private:
  void yield_if_due();

  double start_ms_;
  double paused_ms_ = 0;  // wall time spent paused (or lost to stalls)
  double pause_began_ms_ = 0;
  bool paused_ = false;
  bool restart_ = false;
  std::uint64_t mt_ = 0;      // the host time this host has let the PC reach
  std::uint64_t origin_ = 0;  // the host time at the running PC's power-on
  double last_yield_ms_ = 0;
  unsigned calls_ = 0;
  std::deque<emu::KeyEvent> keys_;
  std::uint64_t key_serial_ = 0, seen_serial_ = 0;
  std::string line_;                    // console text not yet ended by a newline
  std::optional<ReplayHeader> header_;  // set: runs are recorded
  std::unique_ptr<Recorder> recorder_;  // the running PC's
  bool cheated_ = false;                // in a campaign of the running PC
  bool watching_ = false;
  bool watch_over_ = false;
  std::vector<emu::KeyEvent> script_;  // the watched run's keys
  std::size_t next_ = 0;
  std::size_t campaigns_ = 0, campaigns_seen_ = 0;
  std::uint64_t last_campaign_us_ = 0;
  WebAudio audio_;
  WebView view_;
};

}  // namespace host
