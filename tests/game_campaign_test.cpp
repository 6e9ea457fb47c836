// Campaigns: the ladder, the score, the screens between waves and at the end.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "game/campaign.h"
#include "game_fixture.h"
#include "gfx/blit.h"
#include "gfx/font.h"
#include "gfx/gfx.h"
#include "support/campaign_screens.h"

using gametest::CampaignPlan;
using gametest::CampaignRun;

namespace {

using qvtest::between;
using qvtest::ending;
using qvtest::Page;
using qvtest::render;

// Plays campaigns through qv::playgame with a scripted player and compares the screens shown with
// pages rendered for them. The campaign function installs the probe before the run, renders the
// expected pages after play and collects the high-score file; expect_screens then checks the
// outcome. The last two tests need no PC, since they only step the ladder with qv::climb.
struct Result {
  CampaignRun run;
  std::vector<std::vector<std::uint8_t>> expected;
  std::vector<std::uint8_t> hifile;
  // Starts true so that a run ending before playgame returns fails in expect_screens, which wants
  // false.
  bool kbint_after = true;
};

Result campaign(std::int16_t nzebs, std::int16_t maxbombs, std::int16_t wave,
                const CampaignPlan& plan, const std::vector<Page>& pages) {
  // Its constructor points the game's globals at buffers it owns, so it must outlive pc.run.
  gametest::Sprites sprites;
  qvtest::Scratch scratch(false);
  qvtest::Pc pc;
  Result r;
  gametest::drivecampaign(pc, r.run, plan);
  pc.run([&] {
    qv::createfont();
    qv::inittimer();
    qv::playgame(nzebs, maxbombs, wave);
    r.kbint_after = emu::Machine::current().kbint_installed();
    for (const Page& p : pages) r.expected.push_back(render(p));
  });
  // The probe refers to pc and r.run, so it must not be called once this function has returned.
  qv::waveprobe = nullptr;
  r.hifile = scratch.read("qorvan.hi");
  return r;
}

void expect_screens(const Result& r) {
  // Stops here on a mismatch, because the loop indexes the screens by the expected count.
  ASSERT_EQ(r.run.screens.size(), r.expected.size());
  for (std::size_t i = 0; i < r.expected.size(); ++i) {
    EXPECT_TRUE(r.run.screens[i] == r.expected[i]) << "screen " << i;
    EXPECT_TRUE(r.run.kbint_on_screens[i]) << "screen " << i;
  }
  EXPECT_FALSE(r.kbint_after);
  // The high-score screen ran and wrote its file.
  EXPECT_EQ(r.hifile.size(), 120u);
}

}  // namespace

// A removed zeb scores its wave's number: 1 x 1, then 2 x 2 makes 5, then one removal in wave 3
// makes 8.
TEST(GameCampaign, TwoWavesWonAndTheThirdLostAfterOneRemoval) {
  CampaignPlan plan;
  plan.lose_at = 2;
  plan.kills_in_lost = 1;
  const Result r = campaign(
      0, 0, 0, plan,
      {between("You are now on wave 2", "Score: 1", "Zebtrons killed: 1", 6, 12, 7),
       between("You are now on wave 3", "Score: 5", "Zebtrons killed: 3", 6, 12, 7),
       // 18 characters at column 7, 17 at 8, 21 at 6.
       ending("You LOST on wave 3", "with a score of 8", "having blasted 4 zebs", 7, 8, 6)});
  EXPECT_EQ(r.run.waves, (std::vector<std::pair<int, int>>{{1, 1}, {2, 1}, {2, 2}}));
  ASSERT_EQ(r.run.ends.size(), 3u);
  EXPECT_EQ(r.run.ends[2].kills, 1);
  expect_screens(r);
}

TEST(GameCampaign, FirstWaveLostWithNoRemovalScoresZero) {
  CampaignPlan plan;
  // nzebs 0: a new campaign whatever the other two say.
  const Result r = campaign(
      0, 7, 30, plan,
      {ending("You LOST on wave 1", "with a score of 0", "having blasted 0 zebs", 7, 8, 6)});
  EXPECT_EQ(r.run.waves, (std::vector<std::pair<int, int>>{{1, 1}}));
  expect_screens(r);
}

TEST(GameCampaign, ScoreIsSixteenBitsShownUnsigned) {
  struct Case {
    std::int16_t wave;
    int kills_in_lost;
    Page won, lost;
  };
  // The columns centre each line in 32, halves rounded up: 24 characters start at 4, 21 at 6, 12
  // at 10.
  const Case cases[] = {
      // 8 x 4100 = 32,800: past 32,767, still shown as a positive number.
      {4100, 0, between("You are now on wave 4101", "Score: 32800", "Zebtrons killed: 8", 4, 10, 7),
       ending("You LOST on wave 4101", "with a score of 32800", "having blasted 8 zebs", 6, 6, 6)},
      // 8 x 8200 = 65,600 wraps to 64; the lost wave adds 1 x 8201.
      {8200, 1, between("You are now on wave 8201", "Score: 64", "Zebtrons killed: 8", 4, 12, 7),
       ending("You LOST on wave 8201", "with a score of 8265", "having blasted 9 zebs", 6, 6, 6)},
  };
  for (const Case& c : cases) {
    CampaignPlan plan;
    plan.lose_at = 1;
    plan.kills_in_lost = c.kills_in_lost;
    const Result r = campaign(8, 8, c.wave, plan, {c.won, c.lost});
    // (8, 8) holds past the top of the ladder.
    EXPECT_EQ(r.run.waves, (std::vector<std::pair<int, int>>{{8, 8}, {8, 8}})) << c.wave;
    expect_screens(r);
  }
}

// Bombs rise from 1 to the number of zebs, then one more zeb starts at 1 bomb again: 1 + 2 + ... +
// 8 = 36 rungs. Waves 37 to 40 must stay at (8, 8).
TEST(GameCampaign, LadderClimbsThirtySixRungsThenHolds) {
  std::vector<std::pair<int, int>> rungs;
  std::int16_t nzebs = 1, maxbombs = 1;
  for (int wave = 1; wave <= 40; ++wave) {
    rungs.emplace_back(nzebs, maxbombs);
    qv::climb(nzebs, maxbombs);
  }
  std::vector<std::pair<int, int>> want;
  for (int z = 1; z <= 8; ++z)
    for (int b = 1; b <= z; ++b) want.emplace_back(z, b);
  while (want.size() < 40) want.emplace_back(8, 8);
  EXPECT_EQ(rungs, want);
}

TEST(GameCampaign, ScoreOfWavesWonFromWaveOne) {
  // Each won wave adds its zebs times its number: past 32,767 at wave 92,
  // past 65,535 at wave 129.
  std::int16_t nzebs = 1, maxbombs = 1;
  // Held in 32 bits so that passing 65,535 shows instead of wrapping.
  std::uint32_t total = 0;
  int past_signed = 0, past_unsigned = 0;
  for (int wave = 1; wave <= 200; ++wave) {
    total += static_cast<std::uint32_t>(nzebs * wave);
    if (!past_signed && total > 32767) past_signed = wave;
    if (!past_unsigned && total > 65535) past_unsigned = wave;
    qv::climb(nzebs, maxbombs);
  }
  // Waves 1 to 36 add 4,488 and each later one 8 times its number: 32,648 after wave 91, 33,384
  // after 92; 65,208 after 128, 66,240 after 129.
  EXPECT_EQ(past_signed, 92);
  EXPECT_EQ(past_unsigned, 129);
}
