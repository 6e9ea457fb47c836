// The benchmark's own reckoning: the floor program's trace as written and
// read back, and when a real PC would have shown a key.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "floor/trace.h"
#include "live_calc.h"
#include "machine.h"

namespace {

std::string scratch(const std::string& name) {
  return ::testing::TempDir() + "qv-bench-" + std::to_string(getpid()) + "-" + name;
}

TEST(BenchCalc, TraceRoundTripsPicturesWritesAndEnd) {
  bench::Trace t;
  bench::TracePicture a, b;
  a.at_us = 14286;
  a.rows.set();
  b.at_us = 28572;
  b.rows.set(0);
  b.rows.set(101);
  b.rows.set(199);
  t.pictures = {a, b};
  t.opl = {{10, 0x01, 0x20}, {20000, 0xB0, 0x31}, {40000, 0xB0, 0x11}};
  t.end_us = 50000;
  const std::string path = scratch("trace.txt");
  std::string error;
  ASSERT_TRUE(bench::write_trace(path, t, error)) << error;
  bench::Trace back;
  ASSERT_TRUE(bench::read_trace(path, back, error)) << error;
  ASSERT_EQ(back.pictures.size(), 2u);
  EXPECT_EQ(back.pictures[0].rows.count(), 200u);
  EXPECT_EQ(back.pictures[1].at_us, 28572u);
  EXPECT_EQ(back.pictures[1].rows, b.rows);
  ASSERT_EQ(back.opl.size(), 3u);
  EXPECT_EQ(back.opl[1].at_us, 20000u);
  EXPECT_EQ(back.opl[1].reg, 0xB0);
  EXPECT_EQ(back.opl[2].value, 0x11);
  EXPECT_EQ(back.end_us, 50000u);
  std::remove(path.c_str());
}

TEST(BenchCalc, TraceRefusesWhatIsNotATrace) {
  const std::string head = "quorvane-floor-trace 1\n";
  const std::string rows(50, 'f');
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"no header", "p 1 " + rows + "\n"},
      {"short rows", head + "p 1 fff\n"},
      {"not hex", head + "p 1 " + std::string(49, 'f') + "g\n"},
      {"register past 255", head + "o 5 256 1\n"},
      {"time going back", head + "o 5 1 1\no 4 1 1\n"},
      {"unknown line", head + "x 1\n"},
  };
  for (const Case& c : cases) {
    const std::string path = scratch("bad.txt");
    std::ofstream(path) << c.text;
    bench::Trace t;
    std::string error;
    EXPECT_FALSE(bench::read_trace(path, t, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    std::remove(path.c_str());
  }
}

// Frames of 18 ms, each reading its keys 300 us after it starts.
TEST(BenchCalc, RealPcKeyShowsAtTheRetraceAfterTheFrameThatDrawsIt) {
  std::vector<std::uint64_t> starts, polls;
  for (std::uint64_t i = 0; i < 5; ++i) {
    starts.push_back(100000 + 18000 * i);
    polls.push_back(100300 + 18000 * i);
  }
  const auto retrace_after = [](std::uint64_t t) {
    return (t / emu::kFrameUs + 1) * emu::kFrameUs;
  };
  struct Case {
    std::uint64_t key;
    std::uint64_t shows;
  } cases[] = {
      // Before frame 0's poll: drawn at frame 1's start.
      {90000, retrace_after(118000)},
      {100300, retrace_after(118000)},
      // Just past it: a whole frame later.
      {100301, retrace_after(136000)},
      // Past frame 2's poll: frame 3 takes it, frame 4 draws it.
      {140000, retrace_after(172000)},
      // Past the last poll, or no frame after it: none.
      {172301, emu::kNever},
      {172000, emu::kNever},
  };
  for (const Case& c : cases)
    EXPECT_EQ(bench::real_pc_shows(c.key, polls, starts), c.shows) << "key at " << c.key;
}

// Sound latency runs from the wall time a real PC makes a write (its machine
// time) to its sample's output, however early or late our PC made it: ahead
// of it while running ahead, or inside the callback that renders it.
TEST(BenchCalc, SoundLatencyRunsFromTheWritesMachineTime) {
  // Buffers of 10 ms, each rendered 12 ms after its span begins, in 0.1 ms.
  std::vector<bench::AudioBuffer> audio;
  for (std::uint64_t k = 0; k < 6; ++k) {
    const std::uint64_t from = 10000 * k;
    audio.push_back(
        {from + 12050, from + 12100, from + 10000, static_cast<std::int64_t>(from + 12100) * 1000});
  }
  const std::vector<bench::OplWrite> opl = {
      {25000, 15'000'000},  // made 10 ms ahead of its time
      {21000, 32'020'000},  // made in the callback that renders it, before its rendering began
  };
  const std::string path = scratch("sound.txt");
  std::FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  bench::write_figures(f, 0, {}, {}, {}, {}, opl, audio);
  std::fclose(f);
  std::ifstream in(path);
  std::string name;
  double a = 0, b = 0;
  bool sound = false, made = false;
  while (in >> name) {
    if (name == "sound_ms" || name == "sound_made_ms") {
      in >> a >> b;
      (name == "sound_ms" ? sound : made) = true;
      if (name == "sound_ms") {
        EXPECT_NEAR(a, 12.1, 0.01);  // 32.1 ms out + 5 ms into its buffer, less 25 ms
        EXPECT_NEAR(b, 12.1, 0.01);
      } else {
        EXPECT_NEAR(a, 22.1, 0.01);
        EXPECT_NEAR(b, 1.08, 0.01);
      }
    } else if (name == "sound_skipped") {
      in >> a;
      EXPECT_EQ(a, 0);
    }
    in.ignore(1 << 20, '\n');
  }
  EXPECT_TRUE(sound);
  EXPECT_TRUE(made);
  std::remove(path.c_str());
}

}  // namespace
