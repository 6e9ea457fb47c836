// A long headless run of the whole game: invulnerability on, a campaign
// played by a script that keeps firing and sweeps the gun, past 36 and past
// 72 minutes of machine time (where a 32-bit count of microseconds would
// turn negative and then wrap), with a 38-minute wait on a screen that does
// not animate, so that the BIOS event wait runs out and is armed again. The
// frames keep their pace throughout, nothing is allocated after start-up
// and the process does not grow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "game/wave.h"
#include "support/harness.h"

namespace {

using qvtest::sec;

constexpr double kMinute = 60;

// Resident size of this process in KiB.
long rsskb() {
  std::ifstream in("/proc/self/status");
  std::string word;
  while (in >> word) {
    if (word == "VmRSS:") {
      long kb = 0;
      in >> kb;
      return kb;
    }
  }
  return -1;
}

// What the probe sees, frame by frame.
struct Soak {
  emu::Machine* machine = nullptr;
  std::uint64_t waves = 0, won = 0;
  std::int16_t most_zebs = 0;
  // Frames, and the times between consecutive restarts of the stopwatch
  // within a wave (one frame each), in the three stretches: before the
  // pause, in it and after it.
  struct Span {
    std::uint64_t frames = 0, gaps = 0, sum = 0, least = ~0ull, most = 0, last = 0;
  };
  Span span[3];
  std::uint64_t pause_from = 0, pause_to = 0;  // no keys: the game waits
  std::uint64_t restart = 0;                   // the latest restart of the stopwatch
  bool inwave = false;                         // a frame of a wave has run since it
  bool started = false;
  std::size_t arena_used = 0, arena_allocations = 0;
  bool arena_flat = true;
  long rss_start = 0;
};
Soak soak;

Soak::Span& spanat(std::uint64_t now) {
  return soak.span[now < soak.pause_from ? 0 : now < soak.pause_to ? 1 : 2];
}

void probe(const qv::WaveState& w) {
  const std::uint64_t now = soak.machine->now();
  if (!soak.started) {
    soak.started = true;
    soak.arena_used = soak.machine->arena_used();
    soak.arena_allocations = soak.machine->arena_allocations();
    soak.rss_start = rsskb();
  }
  if (soak.machine->arena_used() != soak.arena_used ||
      soak.machine->arena_allocations() != soak.arena_allocations)
    soak.arena_flat = false;
  if (w.over) {
    ++soak.waves;
    if (w.kills == w.nzebs) ++soak.won;
    soak.most_zebs = std::max(soak.most_zebs, w.nzebs);
    soak.inwave = false;
    return;
  }
  soak.inwave = true;
  Soak::Span& s = spanat(now);
  ++s.frames;
  s.last = now;
}

// The stopwatch restarts: the low word of the BIOS count set to FFFFh.
struct Restarts : emu::Probe {
  void poke(std::uint64_t now, std::uint16_t seg, std::uint16_t off, std::uint16_t) override {
    if (seg != 0x40 || off != 0x9C) return;
    const std::uint64_t gap = now - soak.restart;
    soak.restart = now;
    if (!soak.inwave) return;  // the first frame of a wave
    soak.inwave = false;
    Soak::Span& s = spanat(now);
    ++s.gaps;
    s.sum += gap;
    s.least = std::min(s.least, gap);
    s.most = std::max(s.most, gap);
  }
};

// The player: 'g' and '1' at the title; Ctrl held and pressed again every
// second (a wave clears the flag at its start, and the screens between waves
// wait for a press); the gun swept across the screen and back; and at the
// high-score screen and the title, after a lost campaign, a name, Enter and
// '1' again. Between `pause_from` and `pause_to` no key at all.
std::string player(double until_s, double pause_from_s, double pause_to_s) {
  std::string s = "1 type g\n1.5 type 1\n";
  auto line = [&](double t, const std::string& what) {
    if (t >= pause_from_s && t < pause_to_s) return;
    char at[32];
    std::snprintf(at, sizeof at, "%.3f ", t);
    s += at + what + "\n";
  };
  for (int t = 3; t < until_s; ++t) {
    line(t, "down lctrl");
    line(t + 0.95, "up lctrl");
    if (t % 10 == 3) {
      line(t, "down right");
      line(t + 5, "up right");
      line(t + 5, "down left");
      line(t + 9.9, "up left");
    }
    if (t % 4 == 1) line(t + 0.5, "type 1");
    if (t % 4 == 3) line(t + 0.5, "press enter");
  }
  return s;
}

TEST(GameSoak, LongCampaignKeepsPaceMemoryAndClock) {
  // A few hundred waves by default; QV_SOAK_MINUTES lengthens the run.
  const char* minutes = std::getenv("QV_SOAK_MINUTES");
  const double until_s = std::max(minutes ? std::atof(minutes) : 0, 200.0) * kMinute;
  const double pause_from_s = 37 * kMinute, pause_to_s = 75 * kMinute;

  qvtest::Scratch dir;
  qvtest::Pc pc;
  soak.machine = &pc.machine;
  soak.pause_from = sec(pause_from_s);
  soak.pause_to = sec(pause_to_s);
  qv::waveprobe = probe;
  Restarts restarts;
  pc.machine.set_probe(&restarts);
  pc.host.set_record_opl(false);
  pc.script(player(until_s, pause_from_s, pause_to_s));
  // Late in the pause: more than 35.8 minutes since the last restart.
  bool wait_ran_out = false;
  pc.host.at(sec(pause_to_s - 1), [&](std::uint64_t, const emu::Screen&) {
    wait_ran_out = !pc.machine.event_wait_armed();
  });
  pc.host.set_until(sec(until_s));
  const int status = pc.boot();
  qv::waveprobe = nullptr;
  const long rss_end = rsskb();

  EXPECT_EQ(status, 124) << "the game ended before the run did";
  EXPECT_GE(pc.machine.now(), sec(until_s));
  ASSERT_TRUE(soak.started);
  EXPECT_TRUE(wait_ran_out) << "the pause did not outlast the BIOS event wait";
  EXPECT_TRUE(soak.arena_flat) << "allocated after start-up";
  // Every frame ends at the 19th tick of the 1,024 Hz clock after its
  // restart, 17.6 to 18.6 ms, in every stretch of play: before the pause
  // (past 36 minutes), and after the event wait ran out in it (past 72).
  for (int i : {0, 2}) {
    const Soak::Span& s = soak.span[i];
    SCOPED_TRACE("stretch " + std::to_string(i));
    ASSERT_GT(s.gaps, 1000u);
    EXPECT_GE(s.least, 17578u);
    EXPECT_LE(s.most, 18555u + 50);
    const double mean = static_cast<double>(s.sum) / static_cast<double>(s.gaps);
    // A frame's wait ends at a tick and the next restart follows at once,
    // so frames in a row take 19 whole ticks.
    EXPECT_NEAR(mean, 19 * 976.5625, 30);
  }
  EXPECT_GT(soak.span[0].last, sec(36 * kMinute));
  EXPECT_GT(soak.span[2].last, sec(72 * kMinute));
  EXPECT_GE(soak.waves, 300u);
  EXPECT_GT(soak.won, 10u);
  std::printf(
      "machine time %.1f min, %llu waves (%llu won, up to %d zebs), frames %llu/%llu/%llu, "
      "frame gaps %llu..%llu us, arena %zu bytes in %zu blocks, RSS %ld -> %ld KiB\n",
      static_cast<double>(pc.machine.now()) / 60e6, static_cast<unsigned long long>(soak.waves),
      static_cast<unsigned long long>(soak.won), soak.most_zebs,
      static_cast<unsigned long long>(soak.span[0].frames),
      static_cast<unsigned long long>(soak.span[1].frames),
      static_cast<unsigned long long>(soak.span[2].frames),
      static_cast<unsigned long long>(std::min(soak.span[0].least, soak.span[2].least)),
      static_cast<unsigned long long>(std::max(soak.span[0].most, soak.span[2].most)),
      soak.arena_used, soak.arena_allocations, soak.rss_start, rss_end);
  // The process does not grow with the run (room for the allocator's own
  // bookkeeping and, in the sanitizer build, its quarantine).
  EXPECT_LT(rss_end - soak.rss_start, 8 * 1024);
}

}  // namespace
