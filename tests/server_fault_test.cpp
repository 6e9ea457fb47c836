// The server killed outright, again and again, while runs are verified and
// stored: every run it answered 201 for is in the table afterwards, and
// nothing but proven runs is.
#include <atomic>
#include <map>
#include <random>
#include <set>

#include "server_fixture.h"

namespace {

using qvworld::Answer;
using qvworld::Server;

class ServerFault : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    db_ = qvworld::database(GetParam(), dir_);
    QVWORLD_NEED_DATABASE(db_);
  }
  qvtest::Scratch dir_{false};
  std::string db_;
};

TEST_P(ServerFault, KilledWhileStoringLosesNoAnsweredRunAndStoresNoForgery) {
  // Distinct honest runs (the last key a few ms apart) and their forgeries.
  std::vector<std::string> honest;
  for (int i = 0; i < 24; ++i) {
    std::string s = qvworld::honest_script();
    s.replace(s.find("45 press 3"), 10, "45." + std::to_string(100 + i) + " press 3");
    honest.push_back(qvworld::record(s));
    ASSERT_NE(honest.back().find("# score 3\n"), std::string::npos);
  }
  std::set<std::string> proven(honest.begin(), honest.end());

  std::mt19937 random(11);
  std::set<long> answered;
  for (int round = 0; round < 8; ++round) {
    Server s;
    ASSERT_TRUE(s.start(db_, dir_.file("log" + std::to_string(round)), {"--verifiers", "4"}));
    std::atomic<bool> go{true};
    std::mutex mu;
    std::vector<std::thread> clients;
    for (int c = 0; c < 6; ++c) {
      clients.emplace_back([&, c] {
        for (std::size_t k = static_cast<std::size_t>(c); go; k += 6) {
          const std::string& run = honest[k % honest.size()];
          const bool forge = k % 3 == 0;
          const Answer a =
              s.post("K", forge ? run.substr(0, run.rfind("# score")) + "# score 9\n" : run);
          if (a.status < 0) break;  // the server is gone
          std::lock_guard lk(mu);
          EXPECT_TRUE(forge ? a.status == 422 : a.status == 201 || a.status == 200) << a.text;
          if (a.status == 201) answered.insert(a.body["id"].get<long>());
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(40 + random() % 200));
    // The last round's kill waits for a stored run too, so that a slow build
    // (a sanitized one verifies a run in seconds) still shows one kept.
    const auto stored_one = [&] {
      std::lock_guard lk(mu);
      return !answered.empty();
    };
    for (int i = 0; round == 7 && i < 1200 && !stored_one(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    s.stop(SIGKILL);
    go = false;
    for (auto& t : clients) t.join();
  }

  Server s;
  ASSERT_TRUE(s.start(db_, dir_.file("log")));
  const Answer t = s.get("/api/table?limit=1000");
  ASSERT_EQ(t.status, 200);
  std::set<long> stored;
  for (const auto& e : t.body["entries"]) {
    const long id = e["id"].get<long>();
    stored.insert(id);
    EXPECT_EQ(e["score"], 3);
    EXPECT_TRUE(proven.count(s.get("/api/runs/" + std::to_string(id)).text)) << id;
  }
  EXPECT_FALSE(answered.empty());
  for (long id : answered) EXPECT_TRUE(stored.count(id)) << "answered 201, then lost: " << id;
}

INSTANTIATE_TEST_SUITE_P(On, ServerFault, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
