// The sound renderer's place behind the PC's clock against devices of every pace.
#include "core/audio_sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr double kRate = 49716;
constexpr double kSpanUs = 512 / kRate * 1e6;  // one buffer of 512 samples

struct Pull {
  double worst_lag_us = 0;  // furthest a buffer started from `latency` behind
  int corrections = 0, resyncs = 0;
};

// A device asking for buffers at `pace` times the real rate, `burst` at a
// time, for `seconds`; optionally stalled for a while half way. The worst
// lag is taken after the first second, and not across the stall.
Pull pull(double pace, int burst, double seconds, double stall_us = 0) {
  host::AudioSync sync(16000);
  const double start = 250000, half = start + seconds * 5e5;
  double now = start, pos = 0;  // the renderer's position, exact
  Pull run;
  bool stalled = false;
  for (int i = 0; now < start + seconds * 1e6; ++i) {
    if (i % burst == 0 && i > 0) now += burst * kSpanUs / pace;
    if (!stalled && stall_us > 0 && now > half) {
      now += stall_us;
      stalled = true;
    }
    const auto at = static_cast<std::uint64_t>(std::llround(pos));
    const std::uint64_t from = sync.start(static_cast<std::uint64_t>(now), at);
    if (from != at) pos = static_cast<double>(from);
    const bool settled = now > start + 1e6 && (!stalled || now > half + stall_us + 1e5);
    if (settled) run.worst_lag_us = std::max(run.worst_lag_us, std::fabs(pos - (now - 16000)));
    pos += kSpanUs;
  }
  run.corrections = sync.corrections();
  run.resyncs = sync.resyncs();
  return run;
}

TEST(AudioSync, ADeviceAtTheRightPaceIsLeftAlone) {
  const Pull r = pull(1.0, 1, 60);
  EXPECT_EQ(r.corrections, 0);
  EXPECT_EQ(r.resyncs, 0);
  EXPECT_LT(r.worst_lag_us, 1000);
}

TEST(AudioSync, ADriftingDeviceIsHeldNearItsLatency) {
  // SDL's dummy driver pulls 2-3 % slow or fast; a sound card's clock some
  // 0.01 %. Either way the lag stays within a few ms, by small steps.
  for (double pace : {0.977, 1.03, 0.9999, 1.0001}) {
    SCOPED_TRACE(pace);
    const Pull r = pull(pace, 1, 60);
    EXPECT_LT(r.worst_lag_us, 6000);
    EXPECT_EQ(r.resyncs, 0);
    if (std::fabs(pace - 1) < 0.001) {
      EXPECT_LE(r.corrections, 3);  // rare on a real card: a step every 20 s or more
    } else {
      EXPECT_GT(r.corrections, 100);
    }
  }
}

TEST(AudioSync, BuffersPulledInPairsAreSeenThrough) {
  // Two buffers back to back every two spans: a lag swinging by one span,
  // brought into the 3 ms band once and then left alone.
  const Pull r = pull(1.0, 2, 60);
  EXPECT_EQ(r.corrections, 1);
  EXPECT_EQ(r.resyncs, 0);
  EXPECT_LT(r.worst_lag_us, kSpanUs / 2 + 3000);
}

TEST(AudioSync, AStalledDeviceIsResyncedOnce) {
  const Pull r = pull(1.0, 1, 20, 200000);
  EXPECT_EQ(r.resyncs, 1);
  EXPECT_LT(r.worst_lag_us, 1000);
}

}  // namespace
