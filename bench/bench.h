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
  double machine_s = 0, wall_s = 0;
  int frames = 0;
  double ratio() const { return wall_s > 0 ? machine_s / wall_s : 0; }
};
// A wave of eight zebs that nobody touches, with god mode, its sound rendered
// to a WAV file as the game's --wav does: the frames up to its closing fade.
Speed headless_wave(const std::string& wav);
// The story screen: the 320 frames from the start of its typing.
Speed headless_story();

// Seconds to load a script of `lines` lines in descending order of time.
double script_load_s(int lines);

enum class Scenario { wave, story };

// ---- the game's binary watched from outside (outside.cpp)
// CPU seconds a process has used so far (NaN when it cannot be read).
double process_cpu_s(pid_t pid);

// DOSBox on our retrace-wait program, on an X server of its own.
struct Anchor {
  qvproc::Xvfb server;
  pid_t pid = -1;
  bool start(const std::string& com, const std::string& home);
  ~Anchor();
};

struct OutsideRun {
  bool ok = false;
  double game = 0, server = 0;           // shares of a core over the stretch
  double anchor = 0, anchor_server = 0;  // over the same seconds
  double startup_ms = 0;                 // exec to the first frame in the window
  bool first_drawn = false;              // that frame, looked at just after, not all one colour
  double maxrss_mb = 0;
};
// One run of `game` on an X server of its own, driven through XTest.
OutsideRun outside_run(const std::string& game, Scenario scenario, Anchor& anchor, double seconds);

// ---- a live run with probes (live.cpp), the child's side: the wave, keys
// typed through XTest, the window's updates seen through Damage, sound
// through SDL's disk driver. Writes its samples to `out`; the exit status.
int live_child(const std::string& out);

}  // namespace bench
