// The story screen's palette bars: their swing, their levels, the brightness
// ramp and the timing of the band's DAC writes.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "dos.h"
#include "screens/story.h"
#include "support/harness.h"

namespace {

// Red level of band row y as the DAC holds it; -1 if green or blue is set.
int level(const std::uint8_t* dac, int y) {
  const std::uint8_t* c = dac + 3 * (y - 68);
  return c[1] || c[2] ? -1 : c[0];
}

std::vector<int> band(const std::uint8_t* dac) {
  std::vector<int> v;
  for (int y = 100; y < 200; ++y) v.push_back(level(dac, y));
  return v;
}

// Levels of rows 100..199 with runs [from, to] at `value` and 0 elsewhere.
struct Run {
  int from, to, value;
};
std::vector<int> levels(std::initializer_list<Run> runs) {
  std::vector<int> v(100, 0);
  for (const Run& r : runs)
    for (int y = r.from; y <= r.to; ++y) v[y - 100] = r.value;
  return v;
}

TEST(StoryBars, BarZeroSwingsWithAPeriodOf62) {
  std::vector<int> expected;
  for (int p = 124; p <= 184; p += 3) expected.push_back(p);
  for (int p : {187, 189, 190, 190, 189, 187}) expected.push_back(p);
  for (int p = 184; p >= 112; p -= 3) expected.push_back(p);
  for (int p : {109, 107, 106, 106, 107, 109}) expected.push_back(p);
  for (int p = 112; p <= 121; p += 3) expected.push_back(p);
  ASSERT_EQ(expected.size(), 62u);
  expected.push_back(124);  // and round again

  qvtest::Pc pc;
  std::vector<int> seen;
  pc.run([&] {
    qv::advback(1);
    seen.push_back(qv::barpos[0]);
    for (int n = 1; n < 63; ++n) {
      qv::advback(0);
      seen.push_back(qv::barpos[0]);
    }
  });
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(qv::barvel[0], 3);
}

TEST(StoryBars, FirstCallFromProgramStart) {
  qvtest::Pc pc;
  pc.run([] { qv::advback(1); });
  EXPECT_EQ(qv::barpos, (std::array<std::uint8_t, 7>{124, 133, 142, 151, 160, 169, 178}));
  EXPECT_EQ(band(pc.dac()), levels({{133, 140, 4},
                                    {142, 149, 8},
                                    {151, 158, 12},
                                    {160, 167, 16},
                                    {169, 176, 20},
                                    {178, 185, 24}}));
  EXPECT_EQ(qv::barbright, 0);
  EXPECT_EQ(qv::barticks, 1);
}

TEST(StoryBars, ProfileAtBrightness) {
  const std::array<std::array<int, 8>, 3> added{{
      {0, 0, 0, 1, 1, 0, 0, 0},
      {2, 5, 7, 10, 10, 7, 5, 2},
      {5, 10, 15, 20, 20, 15, 10, 5},
  }};
  const std::array<int, 3> brightness{1, 10, 20};
  for (std::size_t b = 0; b < brightness.size(); ++b) {
    qvtest::Pc pc;
    qv::barpos = {121, 130, 139, 148, 157, 166, 175};
    qv::barvel = {3, 3, 3, 3, 3, 3, 3};
    qv::barbright = static_cast<std::uint8_t>(brightness[b]);
    qv::barticks = 0;
    pc.run([] { qv::advback(0); });
    std::vector<int> expected(100, 0);
    for (int k = 0; k < 7; ++k)
      for (int j = 0; j < 8; ++j) expected[24 + 9 * k + j] = 4 * k + added[b][j];
    EXPECT_EQ(band(pc.dac()), expected) << "brightness " << brightness[b];
  }
}

// The brightness a call used, seen in the level of bar 6's fourth row
// (24 + brightness: the last bar wins where bars overlap).
TEST(StoryBars, BrightnessRampsOverFourHundredCalls) {
  qvtest::Pc pc;
  std::vector<int> used;
  std::vector<std::array<int, 2>> after;
  pc.run([&] {
    for (int n = 1; n <= 420; ++n) {
      qv::advback(n == 1 || n == 411);
      used.push_back(level(pc.dac(), qv::barpos[6] + 3) - 24);
      after.push_back({qv::barbright, qv::barticks});
    }
  });
  auto call = [&](int n) { return used[static_cast<std::size_t>(n - 1)]; };
  for (int n : {1, 20}) EXPECT_EQ(call(n), 0) << n;
  for (int n : {21, 40}) EXPECT_EQ(call(n), 1) << n;
  EXPECT_EQ(call(41), 2);
  EXPECT_EQ(call(200), 9);
  EXPECT_EQ(call(400), 19);
  for (int n : {401, 410}) EXPECT_EQ(call(n), 20) << n;
  EXPECT_EQ(after[399], (std::array<int, 2>{20, 0}));
  EXPECT_EQ(after[409], (std::array<int, 2>{20, 0}));
  // A reset starts the ramp again.
  for (int n : {411, 420}) EXPECT_EQ(call(n), 0) << n;
  EXPECT_EQ(after[419], (std::array<int, 2>{0, 10}));
}

// The band is written at the start of a retrace: not before it, and all
// 300 writes inside it.
TEST(StoryBars, WritesTheBandAfterARetraceStarts) {
  qvtest::Pc pc;
  std::uint64_t edge = 0, done = 0;
  std::array<std::uint8_t, 768> before{}, justbefore{};
  pc.run([&] {
    qv::advback(1);  // not from the default palette: the band changes next call
    while (pc.machine.now() % emu::kFrameUs < 5000) dos::outportb(0x80, 0);
    edge = (pc.machine.now() / emu::kFrameUs + 1) * emu::kFrameUs;
    std::copy(pc.dac(), pc.dac() + 768, before.begin());
    pc.host.at(edge - 1, [&](std::uint64_t, const emu::Screen& s) {
      std::copy(s.dac, s.dac + 768, justbefore.begin());
    });
    qv::advback(0);
    done = pc.machine.now();
  });
  EXPECT_EQ(justbefore, before);
  EXPECT_NE(band(pc.dac()), band(before.data()));
  EXPECT_GE(done, edge + 300);
  EXPECT_LT(done, edge + emu::kRetraceUs);
  // Only entries 32..131 change.
  for (int i = 0; i < 256; ++i) {
    if (i >= 32 && i < 132) continue;
    for (int c = 0; c < 3; ++c) EXPECT_EQ(pc.dac()[3 * i + c], before[3 * i + c]) << i;
  }
}

}  // namespace
