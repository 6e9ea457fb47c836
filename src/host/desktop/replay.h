// Replays on the desktop: the keys of a recorded run played to the PC in
// place of the user's, every key the PC takes kept for the host key that
// saves the run so far, and the sound card's writes logged when asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/options.h"
#include "core/outputs.h"
#include "core/replay.h"
#include "core/script.h"
#include "host.h"

namespace host {

class DesktopReplay {
 public:
  DesktopReplay() = default;
  ~DesktopReplay();
  DesktopReplay(const DesktopReplay&) = delete;
  DesktopReplay& operator=(const DesktopReplay&) = delete;

  // `replay`: the text of the replay to play (empty: the user plays);
  // `recorder`: where the keys the PC takes go (may be null). False with
  // `error` when the replay or the OPL log named in `o` cannot be used.
  bool open(const Options& o, const std::string& replay, Recorder* recorder, std::string& error);

  // ---- the PC
  // Playing a replay: the user's game keys are not the PC's.
  bool replaying() const { return replaying_; }
  bool take_key(std::uint64_t now, emu::KeyEvent& ev);
  std::uint64_t next_key_time() const;
  // A key the PC took at `now`, whoever gave it.
  void taken(std::uint64_t now, const emu::KeyEvent& ev);
  void opl_write(std::uint64_t t, std::uint8_t reg, std::uint8_t value);
  // The machine time of the replay's last key once the PC has taken it;
  // kNever before (and when not replaying).
  std::uint64_t ended_at() const;

  // ---- with the PC stopped
  // The PC powered on afresh: the replay from its first key, the
  // recording from nothing.
  void restart();

  // ---- event thread
  // Saves the run so far in the first free quorvane-NNN.replay of the
  // current directory, beside the screenshots; reports what it did.
  void save() const;

 private:
  bool replaying_ = false;
  ScriptKeys keys_;
  std::string text_;  // the replay, for a restart
  Recorder* recorder_ = nullptr;
  OutputFile opl_log_;  // put in place when this goes
};

}  // namespace host
