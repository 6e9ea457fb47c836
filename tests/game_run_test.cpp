// A whole headless run: the title, one campaign of one lost wave, back to the title.
#include <gtest/gtest.h>

#include <vector>

#include "dos.h"
#include "game/wave.h"
#include "gfx/font.h"
#include "gfx/gfx.h"
#include "support/campaign_screens.h"
#include "support/harness.h"

using qvtest::sec;

namespace {

struct Look {
  std::vector<std::uint8_t> vram, dac;
  bool kbint = false;
};

void lookat(qvtest::Pc& pc, std::uint64_t t, Look& into) {
  pc.host.at(t, [&pc, &into](std::uint64_t, const emu::Screen& s) {
    into.vram.assign(s.vram, s.vram + 64000);
    into.dac.assign(s.dac, s.dac + 768);
    into.kbint = pc.machine.kbint_installed();
  });
}

std::vector<qv::WaveState> ends;
std::vector<std::uint64_t> starts;
void record(const qv::WaveState& s) {
  if (s.over) ends.push_back(s);
  if (s.frame == 1 && !s.over) starts.push_back(emu::Machine::current().now());
}

}  // namespace

TEST(GameRun, TitleToALostWaveAndBack) {
  qvtest::Scratch scratch;
  qvtest::Pc pc;
  pc.script(
      "5 press 1\n"
      // The wave: the gun goes right a little and fires once, then waits for the bomb.
      "7.5 down right\n"
      "8 up right\n"
      "8 press lctrl\n"
      // The end screen: fire; the high scores: a key; the title: quit.
      "16 press rctrl\n"
      "17 press space\n"
      "21 press 3\n");
  Look title, wave, end, scores, again;
  lookat(pc, sec(4.5), title);
  lookat(pc, sec(9), wave);
  lookat(pc, sec(15.5), end);
  lookat(pc, sec(16.5), scores);
  lookat(pc, sec(20.5), again);
  qv::waveprobe = record;
  const int status = pc.boot();
  qv::waveprobe = nullptr;
  EXPECT_EQ(status, 0);

  // One wave of (1, 1), begun after the key and lost with nothing removed.
  ASSERT_EQ(starts.size(), 1u);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_GT(starts[0], sec(5));
  EXPECT_LT(starts[0], sec(8));
  EXPECT_EQ(ends[0].nzebs, 1);
  EXPECT_EQ(ends[0].kills, 0);
  EXPECT_LT(ends[0].rowy, 128);  // a bomb, not the row

  // In the wave the handler has the keyboard; on the end screen still.
  EXPECT_TRUE(wave.kbint);
  EXPECT_TRUE(end.kbint);
  EXPECT_FALSE(scores.kbint);
  EXPECT_FALSE(again.kbint);

  // The end screen, in the default palette's greys.
  std::vector<std::uint8_t> expected;
  pc.run([&] {
    expected = qvtest::render(qvtest::ending("You LOST on wave 1", "with a score of 0",
                                             "having blasted 0 zebs", 7, 8, 6));
  });
  EXPECT_TRUE(end.vram == expected);
  EXPECT_TRUE(scores.vram != expected);

  // Back on the same title screen as at the start.
  EXPECT_TRUE(again.vram == title.vram);
  EXPECT_TRUE(again.dac == title.dac);
  EXPECT_EQ(scratch.read("qorvan.hi").size(), 120u);
}
