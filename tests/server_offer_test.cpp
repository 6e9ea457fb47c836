// The window's offer to send a finished campaign, against the real server:
// offered only with a server and a name, sent only when the player asks,
// its verdict told; nothing offered once a campaign of the run cheated.
#include "server_fixture.h"
#include "world/offer.h"

namespace {

using qvworld::Server;

// The news the offer has within 60 s, once it says something that begins
// with `lead` (the news before it skipped); empty when it never does.
std::vector<std::string> news_until(host::world::Offer& o, const std::string& lead) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    if (auto n = o.news(); n && !n->empty() && n->front().rfind(lead, 0) == 0) return *n;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

class ServerOffer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start(dir_.file("world.sqlite"), dir_.file("log")));
    url_ = "http://127.0.0.1:" + std::to_string(server_.port);
    honest_ = qvworld::record(qvworld::honest_script());
  }
  qvtest::Scratch dir_{false};
  Server server_;
  std::string url_, honest_;
};

TEST_F(ServerOffer, AFinishedCampaignIsOfferedAndSentOnlyWhenAsked) {
  host::world::Offer o;
  o.campaign_over(3, honest_);
  EXPECT_FALSE(o.news()) << "no server configured: no offer";
  EXPECT_FALSE(o.send());

  o.configure(url_, "Win");
  EXPECT_FALSE(o.send()) << "nothing finished since";
  o.campaign_over(3, honest_);
  const auto offered = o.news();
  ASSERT_TRUE(offered);
  EXPECT_EQ(offered->front(), "F5: send this run (score 3)");
  EXPECT_EQ(offered->back(), "to the world table as Win");
  EXPECT_EQ(server_.get("/api/table").body["entries"].size(), 0u) << "sent without being asked";

  ASSERT_TRUE(o.send());
  EXPECT_FALSE(o.send()) << "the same run twice";
  const auto verdict = news_until(o, "World table: verified");
  ASSERT_FALSE(verdict.empty());
  EXPECT_EQ(verdict.front(), "World table: verified score 3");
  EXPECT_EQ(verdict.back(), "rank 1");
  const auto table = server_.get("/api/table").body["entries"];
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0]["name"], "Win");
}

TEST_F(ServerOffer, TheServersRefusalOrAbsenceIsTold) {
  std::string forged = honest_;
  forged.replace(forged.find("# score 3"), 9, "# score 9");
  struct Case {
    const char* what;
    std::string url, replay;
    const char* lead;
  };
  const std::vector<Case> cases = {
      {"a claim the run does not make", url_, forged, "World table refused the run:"},
      {"no server there", "http://127.0.0.1:" + std::to_string(qvworld::free_port()), honest_,
       "World table not reached:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host::world::Offer o;
    o.configure(c.url, "Win");
    o.campaign_over(9, c.replay);
    ASSERT_TRUE(o.send());
    const auto said = news_until(o, c.lead);
    ASSERT_FALSE(said.empty());
    EXPECT_FALSE(said.back().empty());
  }
  EXPECT_EQ(server_.get("/api/table").body["entries"].size(), 0u);
}

TEST_F(ServerOffer, NothingIsOfferedWithoutANameOrAfterACheat) {
  host::world::Offer unnamed;
  unnamed.configure(url_, "");
  unnamed.campaign_over(3, honest_);
  const auto said = unnamed.news();
  ASSERT_TRUE(said);
  EXPECT_EQ(said->front(), "World table: set a name under");
  EXPECT_FALSE(unnamed.send());

  host::world::Offer cheat;
  cheat.configure(url_, "Win");
  cheat.campaign_over(3, honest_);
  cheat.cheated();  // the next campaign began with god mode: the run holds a cheat
  EXPECT_FALSE(cheat.send());
  cheat.news();
  cheat.campaign_over(5, honest_);
  EXPECT_FALSE(cheat.news());
  EXPECT_FALSE(cheat.send());
  EXPECT_EQ(server_.get("/api/table").body["entries"].size(), 0u);
}

}  // namespace
