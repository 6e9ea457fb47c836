// The wave engine, frame by frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "game_fixture.h"

using gametest::Keys;
using gametest::Options;
using gametest::playwave;
using gametest::Shot;
using gametest::Wave;
using qv::WaveState;

namespace {

std::uint32_t first_frame(const Wave& w, const std::function<bool(const WaveState&)>& pred,
                          std::uint32_t from = 1) {
  for (const auto& f : w.frames)
    if (f.frame >= from && pred(f)) return f.frame;
  return 0;
}

// The zebs counted dead in a state.
[[maybe_unused]] int dead(const WaveState& s) {
  int n = 0;
  for (int i = 0; i < s.nzebs; ++i) n += s.zstat[i] == -1;
  return n;
}

}  // namespace

TEST(GameWave, SetUpClearsTheScreenSetsThePaletteAndTheFlags) {
  gametest::Sprites sprites;
  qvtest::Pc pc;
  std::vector<std::uint8_t> dac;
  Options o;
  o.nzebs = 8;
  o.maxbombs = 8;
  o.stop_after = 1;
  int flags = -1;
  o.look = [&](const WaveState&) {
    flags = qv::fire + qv::left + qv::right;
    dos::outportb(0x3C7, 0);
    for (int i = 0; i < 768; ++i) dac.push_back(dos::inportb(0x3C9));
  };
  pc.run([] {
    qv::fire = 1;
    qv::left = 1;
    qv::right = 1;
  });
  const Wave w = playwave(pc, o);
  EXPECT_EQ(flags, 0);
  EXPECT_TRUE(std::equal(dac.begin(), dac.end(), qv::pal.begin()));
  const WaveState& s = w.at(1);
  EXPECT_EQ(s.rowy, 0);
  EXPECT_EQ(s.dir, 1);
  EXPECT_EQ(s.first, 0);
  EXPECT_EQ(s.last, 7);
  EXPECT_EQ(s.gunx, 135);
  EXPECT_EQ(s.harpx, -1);
  EXPECT_EQ(s.tick, 1);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(s.zx[i], 37 * i + 1);
  // Frame 1 drew the zebs at their start, the gun at 135, 165.
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(gametest::count(pc.vram(), 37 * i + 1, 0, 37 * i + 26, 34, gametest::kZebInk),
              25 * 35)
        << i;
  EXPECT_EQ(gametest::count(pc.vram(), 136, 165, 174, 184, gametest::kGunInk), 38 * 20);
}

TEST(GameWave, FullRowWithGodLosesOnlyOnTheSixtyFourthEdge) {
  gametest::Sprites sprites;
  qvtest::Pc pc;
  qv::god = 1;
  Options o;
  o.nzebs = 8;
  o.maxbombs = 8;
  int through = 0;  // frames with a bomb over the gun, low enough to hit it
  o.look = [&](const WaveState& s) {
    for (int i = 0; i < 8; ++i)
      if (s.bombst[i] >= 0 && s.bomby[i] > 147 && s.gunx - 10 < s.bombx[i] &&
          s.bombx[i] < s.gunx + 34)
        ++through;
  };
  const Wave w = playwave(pc, o);
  ASSERT_TRUE(w.returned);
  EXPECT_EQ(w.result, 0);
  EXPECT_EQ(w.last.frame, 1664u);
  EXPECT_EQ(w.last.rowy, 128);
  auto edges = w.edges();
  edges.push_back(w.last.frame);  // the losing step ends its frame early
  ASSERT_EQ(edges.size(), 64u);
  for (std::size_t k = 0; k < edges.size(); ++k) EXPECT_EQ(edges[k], 26 * (k + 1)) << k;
  EXPECT_GT(through, 0);
  // The loss fades to black.
  EXPECT_TRUE(std::all_of(w.dac.begin(), w.dac.end(), [](std::uint8_t c) { return c == 0; }));
}

TEST(GameWave, SingleZebMovesAtOnceAndMeetsAnEdgeEvery285Frames) {
  gametest::Sprites sprites;
  qvtest::Pc pc;
  qv::god = 1;
  Options o;
  o.stop_after = 900;
  const Wave w = playwave(pc, o);
  EXPECT_EQ(w.at(1).zx[0], 1);
  EXPECT_EQ(w.edges(), (std::vector<std::uint32_t>{285, 570, 855}));
  EXPECT_EQ(w.at(285).zx[0], 285);
  EXPECT_EQ(w.at(570).zx[0], 0);
}

TEST(GameWave, BombFallsFromItsReleaseFrameAndLeavesAt201) {
  gametest::Sprites sprites;
  qvtest::Pc pc;
  qv::god = 1;
  Options o;
  o.stop_after = 300;
  int bomb_ink_126 = -1, top_127 = -1, body_127 = -1;
  o.look = [&](const WaveState& s) {
    int all = 0;
    for (int f = 0; f < 4; ++f)
      all += gametest::count(pc.vram(), 0, 0, 320, 199, gametest::kBombInk + f);
    if (s.frame == 126) bomb_ink_126 = all;
    if (s.frame == 127) {
      top_127 = gametest::count(pc.vram(), 136, 36, 141, 36, gametest::kBombInk);
      body_127 = gametest::count(pc.vram(), 136, 37, 141, 43, gametest::kBombInk);
    }
  };
  const Wave w = playwave(pc, o);
  const std::uint32_t release = first_frame(w, [](const WaveState& s) { return s.bombst[0] >= 0; });
  ASSERT_EQ(release, 126u);
  EXPECT_EQ(w.at(125).zx[0], 125);
  EXPECT_EQ(w.at(126).bombx[0], 136);
  EXPECT_EQ(w.at(126).bomby[0], 36);
  // Nothing drawn in the release frame; drawn at 36 in the next (its top row is margin).
  EXPECT_EQ(bomb_ink_126, 0);
  EXPECT_EQ(top_127, 0);
  EXPECT_EQ(body_127, 5 * 7);
  const std::uint32_t freed = first_frame(
      w, [](const WaveState& s) { return s.bombst[0] == -1; }, release);
  EXPECT_EQ(freed, release + 165);
  EXPECT_EQ(w.at(freed).bomby[0], 201);
  EXPECT_EQ(w.at(freed).nbombs, 0);
  EXPECT_EQ(w.at(freed - 1).bomby[0], 200);
}

TEST(GameWave, HarpoonRisesTwoAFrameAndKeepsItsLaunchX) {
  gametest::Sprites sprites;
  qvtest::Pc pc;
  qv::god = 1;
  Options o;
  o.stop_after = 100;
  // Fire held throughout and the gun moving right: one launch, at the gun of frame 2.
  o.player = [](const WaveState&) { return Keys{true, false, true}; };
  const Wave w = playwave(pc, o);
  const WaveState& launch = w.at(2);
  EXPECT_EQ(launch.gunx, 136);
  EXPECT_EQ(launch.harpx, 146);
  EXPECT_EQ(launch.harpy, 145);
  for (std::uint32_t f = 3; f <= 83; ++f) {
    EXPECT_EQ(w.at(f).harpx, 146) << f;
    EXPECT_EQ(w.at(f).harpy, 145 - 2 * static_cast<int>(f - 2)) << f;
  }
  // Gone when it reaches -19; the held fire launches again at once.
  EXPECT_EQ(w.at(83).harpy, -17);
  EXPECT_EQ(w.at(84).harpx, w.at(84).gunx + 10);
  EXPECT_EQ(w.at(84).harpy, 145);
}

TEST(GameWave, HarpoonReachesTheRowAfter56Frames) {
  gametest::Sprites sprites;
  qvtest::Pc pc;
  qv::god = 1;
  Options o;
  o.nzebs = 4;
  o.stop_after = 60;
  o.player = [](const WaveState& s) { return Keys{s.frame == 1, false, false}; };
  const Wave w = playwave(pc, o);
  EXPECT_EQ(w.at(2).harpy, 145);
  EXPECT_EQ(w.at(57).harpy, 35);
  EXPECT_EQ(w.at(57).zstat[2], 0);
  // Frame 58: y 33, inside the window of zeb 2 at x 132.
  EXPECT_EQ(w.at(58).zx[2], 132);
  EXPECT_EQ(w.at(58).zstat[2], 1);
  EXPECT_EQ(w.at(58).harpx, -1);
  EXPECT_EQ(w.at(58).cooldown, 25);
}

TEST(GameWave, PoppedZebGoesAfter17To20FramesByTick) {
  struct Case {
    std::uint32_t launch, hit, removed;
  };
  // Hit frame k has tick k mod 4; the frames advance on tick 3.
  const Case cases[] = {{2, 58, 75}, {3, 59, 79}, {4, 60, 79}, {5, 61, 79}};
  for (const Case c : cases) {
    gametest::Sprites sprites;
    qvtest::Pc pc;
    qv::god = 1;
    Options o;
    o.nzebs = 4;
    o.stop_after = 220;
    o.player = [&](const WaveState& s) { return Keys{s.frame + 1 == c.launch, false, false}; };
    int left_in_box = -1;
    o.look = [&](const WaveState& s) {
      if (s.frame == c.removed) {
        left_in_box = 0;
        for (int f = 0; f < 6; ++f)
          left_in_box += gametest::count(pc.vram(), s.zx[2], s.rowy, s.zx[2] + 27, s.rowy + 34,
                                         static_cast<std::uint8_t>(gametest::kZebInk + f));
      }
    };
    const Wave w = playwave(pc, o);
    const std::uint32_t hit = first_frame(w, [](const WaveState& s) { return s.zstat[2] != 0; });
    ASSERT_EQ(hit, c.hit) << c.launch;
    const std::uint32_t gone = first_frame(
        w, [](const WaveState& s) { return s.zstat[2] == -1; }, hit);
    EXPECT_EQ(gone, c.removed) << c.launch;
    EXPECT_EQ(gone - hit, std::vector<std::uint32_t>({17, 20, 19, 18})[c.launch - 2]);
    // Frames 1..5 in turn, each from a tick-3 frame on.
    for (std::uint32_t f = hit; f < gone; ++f) {
      const int shown = w.at(f).zstat[2];
      EXPECT_GE(shown, 1);
      EXPECT_LE(shown, 5);
      if (f > hit) {
        EXPECT_EQ(shown - w.at(f - 1).zstat[2], w.at(f).tick == 3 ? 1 : 0) << f;
      }
    }
    EXPECT_EQ(w.at(gone).kills, 1);
    EXPECT_EQ(left_in_box, 0);
    // A gap in the middle: the edges stay where they were, the dead zeb moves on.
    EXPECT_EQ(w.at(gone).first, 0);
    EXPECT_EQ(w.at(gone).last, 3);
    EXPECT_EQ(w.edges(), (std::vector<std::uint32_t>{174}));
    EXPECT_EQ(w.at(174).zx[2], 74 + 174);
    // The cooldown runs from 26 down to 0.
    EXPECT_EQ(w.at(hit).cooldown, 25);
    EXPECT_EQ(w.at(hit + 24).cooldown, 1);
    EXPECT_EQ(w.at(hit + 25).cooldown, 0);
  }
}
