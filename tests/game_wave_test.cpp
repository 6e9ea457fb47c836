// The wave engine, frame by frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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
int dead(const WaveState& s) {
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

TEST(GameWave, RemovingAnEndZebMovesTheEdgeTest) {
  struct Case {
    std::int16_t nzebs, target;
    std::int16_t first, last;  // after the removal
    std::vector<std::uint32_t> edges;
  };
  const Case cases[] = {
      {2, 1, 0, 0, {285, 570}},  // rightmost: zeb 0 now goes all the way to 285
      {2, 0, 1, 1, {248, 533}},  // leftmost: zeb 1 now goes back to 0
      {3, 1, 0, 2, {211, 422}},  // middle: a gap, nothing else changes
  };
  for (const Case& c : cases) {
    gametest::Sprites sprites;
    qvtest::Pc pc;
    qv::god = 1;
    Options o;
    o.nzebs = c.nzebs;
    o.stop_after = 600;
    o.player = [&](const WaveState& s) {
      return Keys{gametest::shoot(s, [&](const Shot& h) { return h.zeb == c.target; })};
    };
    const Wave w = playwave(pc, o);
    const std::uint32_t gone =
        first_frame(w, [&](const WaveState& s) { return s.zstat[c.target] == -1; });
    ASSERT_NE(gone, 0u) << c.nzebs << " " << c.target;
    ASSERT_LT(gone, c.edges[0]);
    EXPECT_EQ(w.at(gone).first, c.first);
    EXPECT_EQ(w.at(gone).last, c.last);
    EXPECT_EQ(w.edges(), c.edges) << c.nzebs << " " << c.target;
  }
}

TEST(GameWave, PoppingZebStillMovesAndMeetsTheEdge) {
  gametest::Sprites sprites;
  qvtest::Pc pc;
  qv::god = 1;
  Options o;
  o.player = [](const WaveState& s) {
    if (s.gunx != 260) return gametest::toward(s, 260);
    return Keys{gametest::shoot(s, [](const Shot& h) { return h.zx >= 270 && h.zx <= 278; })};
  };
  const Wave w = playwave(pc, o);
  EXPECT_EQ(w.result, -1);
  const std::uint32_t hit = first_frame(w, [](const WaveState& s) { return s.zstat[0] > 0; });
  ASSERT_GE(hit, 270u);
  ASSERT_LE(hit, 278u);
  // It pops across the edge at 285: the row steps and turns as it would have.
  EXPECT_EQ(w.edges(), (std::vector<std::uint32_t>{285}));
  EXPECT_GE(w.at(285).zstat[0], 1);
  EXPECT_EQ(w.at(285).zx[0], 285);
  for (std::uint32_t f = hit + 1; f < w.last.frame; ++f)
    EXPECT_EQ(w.at(f).zx[0], f <= 285 ? f : 570 - f) << f;
}

TEST(GameWave, PoppingZebStillDropsItsBomb) {
  gametest::Sprites sprites;
  qvtest::Pc pc;
  qv::god = 1;
  Options o;
  o.stop_after = 260;
  o.player = [](const WaveState& s) {
    if (s.gunx != 200) return gametest::toward(s, 200);
    return Keys{gametest::shoot(s, [](const Shot& h) { return h.zx >= 184 && h.zx <= 189; })};
  };
  const Wave w = playwave(pc, o);
  const std::uint32_t hit = first_frame(w, [](const WaveState& s) { return s.zstat[0] > 0; });
  const std::uint32_t release = first_frame(w, [](const WaveState& s) { return s.bombst[0] >= 0; });
  ASSERT_NE(hit, 0u);
  ASSERT_GT(release, hit);
  EXPECT_EQ(w.at(release).zx[0], 191);
  EXPECT_GE(w.at(release).zstat[0], 1);
  EXPECT_LE(w.at(release).zstat[0], 5);
}

TEST(GameWave, HitsOnPoppingZebsOneAFrameEachRemovedOnce) {
  // With the row low a harpoon hits in the frame after its launch, and a held
  // fire launches again in the frame of the hit: zebs are hit frame after frame.
  gametest::Sprites sprites;
  qvtest::Pc pc;
  qv::god = 1;
  Options o;
  o.nzebs = 8;
  o.maxbombs = 8;
  o.player = [](const WaveState& s) { return Keys{s.rowy >= 110, false, false}; };
  const Wave w = playwave(pc, o);
  ASSERT_TRUE(w.returned);
  int hits = 0, hits_on_popping = 0, sixes = 0;
  for (std::size_t k = 1; k < w.frames.size(); ++k) {
    const WaveState& was = w.frames[k - 1];
    const WaveState& s = w.frames[k];
    int rises = 0;
    for (int i = 0; i < 8; ++i) {
      if (was.zstat[i] < 0 || s.zstat[i] < 0) continue;
      const int advance = s.tick == 3 && was.zstat[i] >= 1 ? 1 : 0;
      const int rise = s.zstat[i] - was.zstat[i] - advance;
      EXPECT_GE(rise, 0);
      if (rise > 0) {
        ++rises;
        if (was.zstat[i] >= 1) ++hits_on_popping;
      }
      if (s.zstat[i] == 6) {
        // Hit in its last popping frame: gone in the next frame, counted once.
        ++sixes;
        ASSERT_LT(k + 1, w.frames.size());
        EXPECT_EQ(w.frames[k + 1].zstat[i], -1);
      }
    }
    EXPECT_LE(rises, 1) << s.frame;
    EXPECT_EQ(rises == 1, s.cooldown == 25) << s.frame;
    hits += rises;
    if (rises == 1) {
      // The cooldown does not hold back the next launch by fire.
      EXPECT_EQ(s.harpy, 145) << s.frame;
      EXPECT_EQ(s.harpx, s.gunx + 10) << s.frame;
    }
    EXPECT_EQ(s.kills, dead(s)) << s.frame;
  }
  EXPECT_GE(hits, 8);
  EXPECT_GT(hits_on_popping, 0);
  EXPECT_GT(sixes, 0);
}

TEST(GameWave, OneBombPerZebAndNoMoreThanMaxbombs) {
  struct Case {
    std::int16_t maxbombs;
    std::uint32_t zeb0_release;
  };
  // Zeb 1 is over the gun from frame 89, zeb 0 from 126; with one bomb
  // allowed zeb 0 waits until zeb 1's bomb has gone and it comes back at 352.
  for (const Case c : {Case{2, 126}, Case{1, 352}}) {
    gametest::Sprites sprites;
    qvtest::Pc pc;
    qv::god = 1;
    Options o;
    o.nzebs = 2;
    o.maxbombs = c.maxbombs;
    o.stop_after = 400;
    const Wave w = playwave(pc, o);
    EXPECT_EQ(first_frame(w, [](const WaveState& s) { return s.bombst[1] >= 0; }), 89u);
    EXPECT_EQ(first_frame(w, [](const WaveState& s) { return s.bombst[0] >= 0; }), c.zeb0_release);
    int releases_1 = 0;
    for (std::size_t k = 1; k < w.frames.size(); ++k) {
      EXPECT_LE(w.frames[k].nbombs, c.maxbombs);
      if (w.frames[k].frame <= 250)
        releases_1 += w.frames[k - 1].bombst[1] == -1 && w.frames[k].bombst[1] >= 0;
    }
    // Zeb 1 is over the gun for 19 frames of its first pass: one bomb.
    EXPECT_EQ(releases_1, 1);
  }
}

TEST(GameWave, BothArrowsMoveTheGunOnlyAtZero) {
  struct Case {
    std::int16_t from, to;
  };
  for (const Case c : {Case{0, 1}, Case{135, 135}, Case{280, 280}, Case{1, 1}}) {
    gametest::Sprites sprites;
    qvtest::Pc pc;
    qv::god = 1;
    Options o;
    o.stop_after = 170;
    bool there = false;
    std::vector<std::int16_t> held;
    o.player = [&](const WaveState& s) {
      if (there) held.push_back(s.gunx);
      there = there || s.gunx == c.from;
      return there ? Keys{false, true, true} : gametest::toward(s, c.from);
    };
    playwave(pc, o);
    ASSERT_GT(held.size(), 10u) << c.from;
    for (std::int16_t x : held) EXPECT_EQ(x, c.to) << c.from;
  }
}

TEST(GameWave, TwoArrowShotNeedsFourBombsNoCooldownAndNoHarpoon) {
  gametest::Sprites sprites;
  qvtest::Pc pc;
  qv::god = 1;
  Options o;
  o.nzebs = 8;
  o.maxbombs = 8;
  o.stop_after = 420;
  bool there = false;
  // Sweep the gun left under the row, then hold both arrows; from 300 on, fire as well.
  o.player = [&](const WaveState& s) {
    there = there || s.gunx == 0;
    if (!there) return Keys{false, true, false};
    return Keys{s.frame >= 300, true, true};
  };
  const Wave w = playwave(pc, o);
  int arrow_shots = 0, refused_bombs = 0, refused_cooldown = 0, fire_in_cooldown = 0;
  for (std::size_t k = 1; k < w.frames.size(); ++k) {
    const WaveState& was = w.frames[k - 1];
    const WaveState& s = w.frames[k];
    if (was.gunx > 1 || s.gunx > 1) continue;  // both arrows are held from here on
    const bool flying_on = was.harpx >= 0 && s.harpx == was.harpx && s.harpy == was.harpy - 2;
    const bool launched = s.harpx >= 0 && !flying_on;
    // A flying harpoon that neither hit nor left goes on: nothing launches over it.
    if (was.harpx >= 0 && was.harpy - 2 != -19 && s.cooldown != 25) {
      EXPECT_TRUE(flying_on) << s.frame;
    }
    // The cooldown as the input step saw it: 26 after a hit in this frame.
    const int cooldown = s.cooldown > 0 ? s.cooldown + 1 : was.cooldown;
    if (launched && s.harpy != 145) {
      ++arrow_shots;
      EXPECT_GE(s.nbombs, 4) << s.frame;
      EXPECT_EQ(cooldown, 0) << s.frame;
      EXPECT_EQ(s.harpy, s.rowy + 55) << s.frame;
      EXPECT_EQ(s.harpx, s.gunx + 10) << s.frame;
    } else if (launched) {
      EXPECT_GE(s.frame, 301u);
      EXPECT_TRUE(s.nbombs < 4 || cooldown > 0) << s.frame;
      if (cooldown > 0) ++fire_in_cooldown;
    } else if (!flying_on && s.frame < 301) {
      if (s.nbombs < 4) ++refused_bombs;
      if (s.nbombs >= 4 && cooldown > 0) ++refused_cooldown;
    }
  }
  EXPECT_GT(arrow_shots, 0);
  EXPECT_GT(refused_bombs, 0);
  EXPECT_GT(refused_cooldown, 0);
  EXPECT_GT(fire_in_cooldown, 0);
}

TEST(GameWave, BombHitsTheGunFrom148UntilItLeavesAt201) {
  struct Case {
    const char* what;
    std::int16_t park;   // where the gun goes once the bomb (x 136) is released
    std::uint32_t back;  // from this frame on it goes to 145 (0: stays parked)
    std::uint32_t lost;  // frame of the loss, 0: none by frame 300
  };
  const Case cases[] = {
      {"under it", 135, 0, 238},
      {"left end of the gun", 103, 0, 238},
      {"just clear on the left", 102, 0, 0},
      {"right end of the gun", 145, 0, 238},
      {"just clear on the right", 146, 0, 0},
      {"under it in its leaving frame", 170, 265, 291},
      {"under it a frame after it left", 170, 266, 0},
  };
  for (const Case& c : cases) {
    gametest::Sprites sprites;
    qvtest::Pc pc;
    qv::god = 0;
    Options o;
    o.stop_after = 300;
    o.player = [&](const WaveState& s) {
      if (s.frame < 126) return Keys{};
      if (c.back != 0 && s.frame >= c.back) return gametest::toward(s, 145);
      return gametest::toward(s, c.park);
    };
    const Wave w = playwave(pc, o);
    ASSERT_EQ(w.at(126).bombx[0], 136) << c.what;
    if (c.lost == 0) {
      EXPECT_FALSE(w.returned) << c.what;
      continue;
    }
    ASSERT_TRUE(w.returned) << c.what;
    EXPECT_EQ(w.result, 0) << c.what;
    EXPECT_EQ(w.last.frame, c.lost) << c.what;
    EXPECT_EQ(w.last.bomby[0], c.lost == 238 ? 148 : 201) << c.what;
    // The gun is shown hit before the fade.
    EXPECT_EQ(gametest::count(pc.vram(), w.last.gunx + 1, 165, w.last.gunx + 39, 184,
                              gametest::kGunInk + 1),
              38 * 20)
        << c.what;
  }
}

TEST(GameWave, FromRow112ABombHitsInItsReleaseFrame) {
  // Bombs pass (god) until the row stands at `from` or lower with none
  // falling; the next bomb leaves the row at y rowy + 36 and hits on reaching 148.
  std::vector<std::int16_t> rows;
  for (std::int16_t from : {100, 106, 112, 120}) {
    gametest::Sprites sprites;
    qvtest::Pc pc;
    qv::god = 1;
    Options o;
    o.nzebs = 8;
    o.maxbombs = 1;
    o.look = [&](const WaveState& s) {
      if (s.rowy >= from && s.nbombs == 0) qv::god = 0;
    };
    const Wave w = playwave(pc, o);
    ASSERT_TRUE(w.returned);
    ASSERT_LT(w.last.rowy, 128) << from;
    const WaveState& s = w.last;
    int i = 0;
    while (i < 8 && !(s.bomby[i] > 147 && s.gunx - 10 < s.bombx[i] && s.bombx[i] < s.gunx + 34))
      ++i;
    ASSERT_LT(i, 8) << from;
    // Its release: the last frame that found its slot free, or this one.
    std::uint32_t release = s.frame;
    std::int16_t rowy = s.rowy;
    for (std::size_t k = 1; k < w.frames.size(); ++k) {
      if (w.frames[k - 1].bombst[i] == -1 && w.frames[k].bombst[i] >= 0) {
        release = w.frames[k].frame;
        rowy = w.frames[k].rowy;
      }
    }
    if (w.frames.back().bombst[i] == -1) {
      release = s.frame;
      rowy = s.rowy;
    }
    EXPECT_EQ(s.frame - release, static_cast<std::uint32_t>(std::max(0, 112 - rowy)))
        << from << " released at row " << rowy;
    EXPECT_GE(rowy, from);
    rows.push_back(rowy);
  }
  // Both sides of 112 were tried.
  EXPECT_LT(*std::min_element(rows.begin(), rows.end()), 112);
  EXPECT_GE(*std::max_element(rows.begin(), rows.end()), 112);
}

TEST(GameWave, WinEndsInTheMiddleOfTheFrameWithoutAFade) {
  gametest::Sprites sprites;
  qvtest::Pc pc;
  qv::god = 1;
  Options o;
  o.player = [](const WaveState& s) {
    return Keys{s.frame > 100 && gametest::shoot(s, [](const Shot&) { return true; })};
  };
  const Wave w = playwave(pc, o);
  ASSERT_TRUE(w.returned);
  EXPECT_EQ(w.result, -1);
  EXPECT_EQ(w.last.kills, 1);
  const WaveState& before = w.frames.back();
  EXPECT_EQ(w.last.frame, before.frame + 1);
  // The bomb still falling was not moved in the last frame, just dropped.
  ASSERT_GE(w.last.bombst[0], 0);
  EXPECT_EQ(w.last.bomby[0], before.bomby[0]);
  EXPECT_TRUE(std::equal(w.dac.begin(), w.dac.end(), qv::pal.begin()));
  // The last frame is still on the screen.
  EXPECT_EQ(
      gametest::count(pc.vram(), before.gunx + 1, 165, before.gunx + 39, 184, gametest::kGunInk),
      38 * 20);
}

TEST(GameWave, LossCountsOnlyRemovedZebs) {
  // By the row: some zebs removed early, then one hit just before the last step.
  {
    gametest::Sprites sprites;
    qvtest::Pc pc;
    qv::god = 1;
    Options o;
    o.nzebs = 8;
    o.maxbombs = 1;
    o.player = [](const WaveState& s) {
      if (s.frame < 150) return Keys{true};
      if (s.rowy < 120) return Keys{};
      // Low row: the harpoon hits at once; get under a live zeb and fire late.
      int j = s.first;
      for (int i = s.first; i <= s.last; ++i)
        if (s.zstat[i] == 0 && std::abs(s.zx[i] - s.gunx) < std::abs(s.zx[j] - s.gunx)) j = i;
      const int to_edge = s.dir > 0 ? 285 - s.zx[s.last] : s.zx[s.first];
      const bool under = s.zx[j] - 6 < s.gunx + 10 && s.gunx + 10 < s.zx[j] + 23;
      if (s.rowy == 126 && to_edge >= 3 && to_edge <= 12 && under && s.zstat[j] == 0)
        return Keys{true};
      return gametest::toward(s, static_cast<std::int16_t>(s.zx[j] - 2));
    };
    const Wave w = playwave(pc, o);
    ASSERT_TRUE(w.returned);
    EXPECT_EQ(w.last.rowy, 128);
    EXPECT_GE(w.result, 1);
    EXPECT_EQ(w.result, dead(w.last));
    EXPECT_TRUE(std::any_of(w.last.zstat.begin(), w.last.zstat.end(),
                            [](std::int16_t z) { return z >= 1 && z <= 5; }));
  }
  // By a bomb: zeb 1 removed, zeb 0 popping when zeb 1's bomb reaches the gun.
  {
    gametest::Sprites sprites;
    qvtest::Pc pc;
    qv::god = 0;
    Options o;
    o.nzebs = 2;
    o.maxbombs = 2;
    bool second = false;
    o.player = [&](const WaveState& s) {
      if (s.frame < 90)
        return Keys{s.zstat[1] == 0 &&
                    gametest::shoot(s, [](const Shot& h) { return h.zeb == 1; })};
      if (!second && s.gunx != 175) return gametest::toward(s, 175);
      if (!second) {
        second = gametest::shoot(
            s, [](const Shot& h) { return h.zeb == 0 && h.frame >= 185 && h.frame <= 196; });
        return Keys{second};
      }
      return gametest::toward(s, 140);
    };
    const Wave w = playwave(pc, o);
    ASSERT_TRUE(w.returned);
    EXPECT_EQ(w.last.frame, 201u);
    EXPECT_EQ(w.last.bombx[1], 136);
    EXPECT_EQ(w.result, 1);
    EXPECT_EQ(w.last.zstat[1], -1);
    EXPECT_GE(w.last.zstat[0], 1);
  }
}

TEST(GameWave, FramesLastNineteenTicks) {
  gametest::Sprites sprites;
  qvtest::Pc pc;
  qv::god = 1;
  Options o;
  o.nzebs = 8;
  o.stop_after = 500;
  std::vector<std::uint64_t> ends;
  o.look = [&](const WaveState&) { ends.push_back(emu::Machine::current().now()); };
  playwave(pc, o);
  ASSERT_EQ(ends.size(), 500u);
  for (std::size_t k = 1; k < ends.size(); ++k) {
    const std::uint64_t d = ends[k] - ends[k - 1];
    EXPECT_GE(d, 18 * 1000000 / 1024) << k;
    EXPECT_LE(d, 19 * 1000000 / 1024 + 2) << k;
  }
  // 500 frames at 19 ticks of 976.5625 us.
  EXPECT_NEAR(static_cast<double>(ends.back() - ends.front()) / 499, 18554.7, 2);
}

TEST(GameWave, PopSweepsTheHitChannelDownAndKeysItOff) {
  gametest::Sprites sprites;
  qvtest::Pc pc;
  qv::god = 1;
  qv::snd = 1;
  Options o;
  o.nzebs = 4;
  o.stop_after = 90;
  o.player = [](const WaveState& s) { return Keys{s.frame == 1, false, false}; };
  std::uint64_t hit_end = 0, removed_end = 0;
  std::uint8_t chan = 0;
  o.look = [&](const WaveState& s) {
    if (s.frame == 58) {
      hit_end = emu::Machine::current().now();
      chan = s.hitchan;
    }
    if (s.frame == 75) removed_end = emu::Machine::current().now();
  };
  const Wave w = playwave(pc, o);
  ASSERT_EQ(w.at(58).zstat[2], 1);
  ASSERT_EQ(w.at(75).zstat[2], -1);
  std::vector<int> fnums;
  int keyoffs_after = 0, writes_after = 0;
  for (const auto& wr : pc.host.opl_writes()) {
    if (wr.t > hit_end && wr.t <= removed_end && wr.reg == 0xA0 + chan) fnums.push_back(wr.value);
    if (wr.t > removed_end && (wr.reg == 0xA0 + chan || wr.reg == 0xB0 + chan)) ++writes_after;
    if (wr.t <= removed_end && wr.t > hit_end && wr.reg == 0xB0 + chan && wr.value == 0)
      ++keyoffs_after;
  }
  // One step of 10 a frame from the frame after the hit to the removal: 200 .. 40.
  std::vector<int> want;
  for (int f = 200; f >= 40; f -= 10) want.push_back(f);
  EXPECT_EQ(fnums, want);
  EXPECT_EQ(keyoffs_after, 17 + 1);  // each re-tune keys off first; then the removal
  EXPECT_EQ(writes_after, 0);
}
