// The level-warp screen and the invulnerability toggle.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "game/campaign.h"
#include "game/warp.h"
#include "game_fixture.h"
#include "gfx/blit.h"
#include "gfx/font.h"
#include "gfx/gfx.h"
#include "support/campaign_screens.h"

using qvtest::ms;

namespace {

// The frame is copied because the comparison comes after the run, when the pixels behind `s.vram`
// may have changed.
std::vector<std::uint8_t> shown(const emu::Screen& s) {
  return {s.vram, s.vram + 64000};
}

// The warp screen as it should stand with `line` on row 7.
std::vector<std::uint8_t> warpscreen(const std::string& line) {
  // Draws with the game's own routines straight into `qv::screen`, so a call has to run inside
  // `pc.run`, after `createfont`, and only once the screen under test has been captured.
  qv::initvga();
  qv::putsdxy(60, 8, "Left and right change");
  qv::putsdxy(95, 9, "Enter confirms");
  qv::putsdxy(110, 10, "ESC Cancels");
  qv::putsxy(9, 7, line.c_str());
  return {qv::screen, qv::screen + 64000};
}

// Levels below 10 get an extra space, so the line is 16 characters long for 9 as for 10 and a
// shorter number leaves no stale digit.
std::string warpline(int level) {
  return std::string("WARP TO LEVEL ") + (level < 10 ? " " : "") + std::to_string(level);
}

}  // namespace

// Key k goes in at 100 * (k + 1) ms and the screen is copied 90 ms later, 10 ms ahead of the next
// key, so `seen[k]` belongs to `keys[k]`. The empty first entry sends nothing and catches the
// opening level.
TEST(GameWarp, ArrowsStepTheLevelWithinOneTo36AndEscCancels) {
  gametest::Sprites sprites;
  qvtest::Pc pc;
  // Keys and the level each should leave on the screen.
  std::vector<std::pair<std::string, int>> keys = {
      {"", 1}, {"left", 1}, {"right", 2}, {"K", 2}, {"M", 2}, {"a", 2}, {"left", 1},
  };
  for (int i = 2; i <= 36; ++i) keys.emplace_back("right", i);
  // One press beyond the top must be dropped, not stored: the left after it has to show 35 at
  // once.
  keys.emplace_back("right", 36);
  keys.emplace_back("left", 35);
  std::vector<std::vector<std::uint8_t>> seen;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const std::uint64_t t = ms(100) * (k + 1);
    // DOS reports the left and right arrows as a 0 followed by 4Bh or 4Dh, which are also the
    // codes of 'K' and 'M'. Typed as plain letters they must leave the level alone.
    if (keys[k].first == "K" || keys[k].first == "M" || keys[k].first == "a")
      pc.type(t, keys[k].first);
    else if (!keys[k].first.empty())
      pc.press(t, keys[k].first);
    pc.host.at(t + ms(90), [&](std::uint64_t, const emu::Screen& s) { seen.push_back(shown(s)); });
  }
  pc.press(ms(100) * (keys.size() + 1), "esc");
  int waves = 0;
  gametest::detail::probe = [&](const qv::WaveState&) { ++waves; };
  qv::waveprobe = gametest::detail::callprobe;
  std::vector<std::vector<std::uint8_t>> expected;
  int left_over = -1;
  bool installed = true;
  pc.run([&] {
    qv::createfont();
    qv::inittimer();
    qv::warpcode();
    // Both readings are taken as soon as `warpcode` returns: Esc must have been consumed and no
    // keyboard handler left installed.
    left_over = dos::kbhit();
    installed = emu::Machine::current().kbint_installed();
    for (const auto& k : keys) expected.push_back(warpscreen(warpline(k.second)));
  });
  qv::waveprobe = nullptr;
  ASSERT_EQ(seen.size(), keys.size());
  for (std::size_t k = 0; k < keys.size(); ++k)
    EXPECT_TRUE(seen[k] == expected[k]) << "after key " << k << " " << keys[k].first;
  EXPECT_EQ(waves, 0);
  EXPECT_EQ(left_over, 0);
  EXPECT_FALSE(installed);
}

// The cases fit a ladder of pairs (n, m) with m running from 1 to n: n(n - 1) / 2 levels come
// before (n, 1). Level 4 is 3 + 1, so (3, 1); level 10 is 6 + 4, so (4, 4); level 36 is 28 + 8, so
// (8, 8).
TEST(GameWarp, ConfirmStartsACampaignAtThatRung) {
  struct Case {
    int rights;
    const char* confirm;
    std::pair<int, int> rung;
    const char* lost;  // the wave line of the end screen, 18 or 19 characters
  };
  const Case cases[] = {
      {0, "enter", {1, 1}, "You LOST on wave 1"},   {0, "space", {1, 1}, "You LOST on wave 1"},
      {3, "enter", {3, 1}, "You LOST on wave 4"},   {9, "space", {4, 4}, "You LOST on wave 10"},
      {35, "space", {8, 8}, "You LOST on wave 36"},
  };
  for (const Case& c : cases) {
    gametest::Sprites sprites;
    qvtest::Scratch scratch(false);
    qvtest::Pc pc;
    for (int i = 0; i < c.rights; ++i) pc.press(ms(100) * (i + 1), "right");
    pc.press(ms(100) * (c.rights + 1), c.confirm);
    gametest::CampaignRun run;
    gametest::drivecampaign(pc, run, gametest::CampaignPlan{});
    std::vector<std::uint8_t> expected;
    pc.run([&] {
      qv::createfont();
      qv::inittimer();
      qv::warpcode();
      expected = qvtest::render(
          qvtest::ending(c.lost, "with a score of 0", "having blasted 0 zebs", 7, 8, 6));
    });
    // The hook is global while `run` lives for one case, so it is taken off before the next case
    // begins.
    qv::waveprobe = nullptr;
    EXPECT_EQ(run.waves, (std::vector<std::pair<int, int>>{c.rung})) << c.rights;
    ASSERT_EQ(run.screens.size(), 1u) << c.rights;
    EXPECT_TRUE(run.screens[0] == expected) << c.rights;
  }
}

TEST(GameWarp, TogglegodShowsItsNoticeOverTheScreen) {
  qvtest::Pc pc;
  qv::god = 0;
  std::vector<std::uint8_t> on, off, ink_on, ink_off;
  int god_on = -1, god_off = -1;
  pc.run([&] {
    qv::createfont();
    qv::initvga();
    // The trailing space makes this notice as long as the OFF one.
    qv::putsxy(0, 19, "GOD MODE ON ");
    ink_on.assign(qv::screen, qv::screen + 64000);
    qv::initvga();
    qv::putsxy(0, 19, "GOD MODE OFF");
    ink_off.assign(qv::screen, qv::screen + 64000);
    // A picture in colour 5 under the notices.
    qv::initvga();
    // A colour other than 0 tells cells that were cleared from picture that was left untouched.
    std::fill(qv::screen, qv::screen + 64000, 5);
    qv::togglegod();
    god_on = qv::god;
    on.assign(qv::screen, qv::screen + 64000);
    // The picture is not repainted in between, so this notice lands on the first one; without the
    // clearing, ink of ON would show through the gaps in OFF.
    qv::togglegod();
    god_off = qv::god;
    off.assign(qv::screen, qv::screen + 64000);
  });
  EXPECT_EQ(god_on, 1);
  EXPECT_EQ(god_off, 0);
  // The glyphs' ink; beneath it colour 0 in the cleared cells (columns
  // 90..129, rows 190..199), the picture everywhere else.
  for (const auto& [got, ink] : {std::pair{&on, &ink_on}, std::pair{&off, &ink_off}}) {
    // Mismatches are summed so that a bad notice gives one failure with its pixel count, not one
    // for each pixel.
    int wrong = 0;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        const std::uint8_t i = (*ink)[y * 320 + x];
        const bool cleared = x >= 90 && x < 130 && y >= 190;
        const std::uint8_t want = i != 0 ? i : cleared ? 0 : 5;
        wrong += (*got)[y * 320 + x] != want;
      }
    }
    EXPECT_EQ(wrong, 0) << (got == &on ? "ON" : "OFF");
  }
}

TEST(GameWarp, GodOutlivesCampaignsAndOnlyTheRowEndsItsWaves) {
  gametest::Sprites sprites;
  qvtest::Scratch scratch(false);
  qvtest::Pc pc;
  qv::god = 0;
  gametest::CampaignRun run;
  gametest::CampaignPlan plan;
  // The flag must change only through `togglegod` here, or the values read after each campaign
  // would prove nothing.
  plan.steer_god = false;
  gametest::drivecampaign(pc, run, plan);
  int after_first = -1, after_second = -1;
  pc.run([&] {
    qv::createfont();
    qv::inittimer();
    qv::togglegod();
    qv::playgame(0, 0, 0);
    after_first = qv::god;
    qv::playgame(0, 0, 0);
    after_second = qv::god;
  });
  qv::waveprobe = nullptr;
  EXPECT_EQ(after_first, 1);
  EXPECT_EQ(after_second, 1);
  ASSERT_EQ(run.ends.size(), 2u);
  for (const auto& end : run.ends) {
    // One zeb over the gun drops bomb after bomb; the wave ends on the 64th edge.
    EXPECT_EQ(end.rowy, 128);
    // A lone zeb meets an edge every 285 frames and the row sinks 2 each time, so 64 edges bring
    // it to 128 at frame 18240.
    EXPECT_EQ(end.frame, 64u * 285);
  }
}
