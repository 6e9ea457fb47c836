// The benchmark: headless speed measured in this process, the live figures
// from the game's own binary watched from outside and from a child process
// that runs the game in a real window with probes on its PC.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "floor/trace.h"
#include "support/process.h"

namespace bench {

// Named lists of numbers, as a live run hands them back.
using Samples = std::map<std::string, std::vector<double>>;

inline std::int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Nearest-rank percentile, p in 0..100; NaN for no samples.
inline double percentile(std::vector<double> v, double p) {
  if (v.empty()) return std::nan("");
  std::sort(v.begin(), v.end());
  const double rank = std::ceil(p / 100.0 * static_cast<double>(v.size()));
  const std::size_t i = rank < 1 ? 0 : static_cast<std::size_t>(rank) - 1;
  return v[std::min(i, v.size() - 1)];
}

// ---- headless speed (headless.cpp)
struct Speed {
  double machine_s = 0, wall_s = 0;              // over the measured frames
  double whole_machine_s = 0, whole_wall_s = 0;  // power-on to the end, the WAV finished
  int frames = 0;
  double ratio() const { return wall_s > 0 ? machine_s / wall_s : 0; }
  double whole_ratio() const { return whole_wall_s > 0 ? whole_machine_s / whole_wall_s : 0; }
};
// A wave of eight zebs that nobody touches, with god mode, its sound rendered
// to a WAV file as the game's --wav does: the frames up to its closing fade.
// Given a trace (and no WAV), the run's pictures and OPL writes go into it.
Speed headless_wave(const std::string& wav, Trace* trace = nullptr);
// The story screen: the 320 frames from the start of its typing.
Speed headless_story(Trace* trace = nullptr);
// The sound's floor: the trace's OPL writes alone rendered to a WAV file by
// the same writer, from power-on to the trace's end.
Speed wav_floor(const Trace& trace, const std::string& wav);

// Seconds to load a script of `lines` lines in descending order of time.
double script_load_s(int lines);

enum class Scenario { wave, story };

// A live row's short name, for its files and for QV_BENCH_LIVE: "wave-4",
// "story-4-crt".
inline std::string live_tag(Scenario s, int scale, bool crt) {
  return std::string(s == Scenario::wave ? "wave" : "story") + "-" + std::to_string(scale) +
         (crt ? "-crt" : "");
}

// The live runs' X screen: room for a window of 1280 x 960 (--scale 4) with
// the margin the game leaves for a desktop's panels.
inline const std::vector<std::string> kScreen = {"-screen", "0", "1600x1200x24"};

// ---- the game's binary watched from outside (outside.cpp)
// CPU seconds a process has used so far (NaN when it cannot be read).
double process_cpu_s(pid_t pid);
// Times its threads have gone to sleep or been put off the CPU so far.
double process_wakes(pid_t pid);

// DOSBox on our retrace-wait program, on an X server of its own.
struct Anchor {
  qvproc::Xvfb server;
  pid_t pid = -1;
  bool start(const std::string& com, const std::string& home);
  ~Anchor();
};

struct OutsideSetup {
  std::string game;   // the game's binary
  std::string floor;  // qv_floor, run beside it on an X server of its own
  std::string trace;  // the floor's trace of the scenario
  std::string home;   // an empty home and settings of the run's own
  Scenario scenario = Scenario::wave;
  int scale = 4;     // --scale: 4 is 1280 x 960
  bool crt = false;  // --crt: the CRT look
  double seconds = 20;
};

struct OutsideRun {
  bool ok = false;
  int width = 0, height = 0;               // the game's window as measured
  double game = 0, server = 0;             // shares of a core over the stretch
  double floor = 0, floor_server = 0;      // over the same seconds
  double anchor = 0, anchor_server = 0;    // over the same seconds
  double game_wakes = 0, floor_wakes = 0;  // a second
  double startup_ms = 0;                   // exec to the first frame in the window
  bool first_drawn = false;                // that frame, looked at just after, not all one colour
  double maxrss_mb = 0;
};
// One run of the game on an X server of its own, driven through XTest.
OutsideRun outside_run(const OutsideSetup& setup, Anchor& anchor);

// ---- a live run with probes (live.cpp), the child's side: the wave, keys
// typed through XTest, the window's updates seen through Damage, sound
// through SDL's disk driver. Writes its samples to `out`; the exit status.
int live_child(const std::string& out);

}  // namespace bench
