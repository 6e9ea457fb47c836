/*
 * Prepares a HeadlessHost from the options, runs the program on a machine attached to it, then
 * completes the sound files. A script, replay or sound file that fails during set-up returns 2
 * before the machine is built.
 */
#include "headless/run.h"

#include <cstdio>
#include <string>

#include "core/replay.h"
#include "core/report.h"
#include "core/wav.h"
#include "headless/headless.h"

namespace host {

int run_headless(const Options& o, const emu::Settings& settings, int (*entry)(int, char**),
                 const std::string& replay, Recorder* recorder) {
  HeadlessHost h;
  h.set_echo(true);
  h.set_record_opl(false);
  std::string error;
  if (!o.script.empty() && !h.load_script_file(o.script, error)) {
    report("%s", error.c_str());
    return 2;
  }
  if (!replay.empty() && !h.load_script_text(replay, error)) {
    report("%s: %s", o.replay.c_str(), error.c_str());
    return 2;
  }
  if (!replay.empty()) play_replay_table(h.door(), replay);
  if (recorder) {
    h.key_taken = [recorder](std::uint64_t now, const emu::KeyEvent& ev) {
      recorder->key(now, ev.scan, ev.ch);
    };
  }
  if (!o.opl_log.empty() && !h.set_opl_log(o.opl_log, error)) {
    report("%s", error.c_str());
    return 2;
  }
  // Outlives the machine, which is declared later and so destroyed first; the sink holds a
  // reference to it.
  WavWriter wav;
  if (!o.wav.empty()) {
    if (!wav.open(o.wav, error)) {
      report("%s", error.c_str());
      return 2;
    }
    h.opl_sink = [&wav](std::uint64_t t, std::uint8_t r, std::uint8_t v) { wav.write(t, r, v); };
  }
  // Added before the end time, so a shot due at that very moment is taken before the run stops.
  for (const auto& [t, path] : o.shots) h.add_shot(t, path);
  if (o.until_us) h.set_until(*o.until_us);
  emu::Machine machine(h, settings);
  const int status = machine.run(entry, o.game_args);
  std::fflush(stdout);
  // Every output is put in place whole, or said and none left.
  bool written = true;
  // A failure here is only noted, so the OPL log is still finished; either failure replaces the
  // program's status with 2.
  if (!o.wav.empty() && !wav.finish(machine.now(), error)) {
    report("%s", error.c_str());
    written = false;
  }
  if (!h.finish_opl_log(error)) {
    report("%s", error.c_str());
    written = false;
  }
  return written ? status : 2;
}

}  // namespace host
