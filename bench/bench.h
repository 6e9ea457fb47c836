// The benchmark: headless speed measured in this process, the live figures
// in child processes that run the game in a real window.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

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

inline double mean(const std::vector<double>& v) {
  if (v.empty()) return std::nan("");
  double s = 0;
  for (double x : v) s += x;
  return s / static_cast<double>(v.size());
}

// ---- headless speed (headless.cpp)
struct Speed {
  double machine_s = 0, wall_s = 0;
  int frames = 0;
  double ratio() const { return wall_s > 0 ? machine_s / wall_s : 0; }
};
// A wave of eight zebs that nobody touches, with god mode: its 1,664 frames.
Speed headless_wave();
// The story screen: the 320 frames from the start of its typing.
Speed headless_story();

// Seconds to load a script of `lines` lines in descending order of time.
double script_load_s(int lines);

// ---- a live run in the SDL window (live.cpp), the child's side
enum class Scenario { wave, story };
constexpr double kStorySeconds = 20;
// Runs the scenario and writes its samples to `out`; the exit status.
int live_child(Scenario scenario, bool spin, const std::string& out);

}  // namespace bench
