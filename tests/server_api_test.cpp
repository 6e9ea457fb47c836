// The world table's API against the real server, on a real SQLite file and
// on a real PostgreSQL server.
#include <regex>

#include "server_fixture.h"

namespace {

using qvworld::Answer;
using qvworld::Server;

// Each test here runs once per database kind listed at the end, on a fresh fixture. SetUp turns
// the kind into db_, and every server a test starts through start() gets that same db_, so servers
// running together or one after another in a test work on the same rows.
class ServerApi : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    db_ = qvworld::database(GetParam(), dir_);
    QVWORLD_NEED_DATABASE(db_);
  }
  // A test that starts two servers must pass distinct log names, since both logs land in dir_.
  bool start(Server& s, const std::string& log = "server.log") {
    return s.start(db_, dir_.file(log));
  }
  qvtest::Scratch dir_{false};
  std::string db_;
};

// Recorded on the first call and kept for the whole process, so every test posts and compares the
// very same bytes.
const std::string& honest() {
  static const std::string r = qvworld::record(qvworld::honest_script());
  return r;
}

TEST_P(ServerApi, StoresAProvenRunThatReadsBackAndPlays) {
  Server s;
  ASSERT_TRUE(start(s));
  ASSERT_NE(honest().find("# score 3\n"), std::string::npos) << honest();
  const Answer a = s.post("Ann <b>&", honest());
  ASSERT_EQ(a.status, 201) << a.text;
  EXPECT_EQ(a.body["name"], "Ann <b>&");
  EXPECT_EQ(a.body["score"], 3);
  EXPECT_EQ(a.body["rank"], 1);
  const auto id = a.body["id"].get<long>();

  const Answer t = s.get("/api/table");
  ASSERT_EQ(t.status, 200);
  ASSERT_EQ(t.body["entries"].size(), 1u);
  const auto& e = t.body["entries"][0];
  EXPECT_EQ(e["id"], id);
  EXPECT_EQ(e["rank"], 1);
  EXPECT_EQ(e["name"], "Ann <b>&");
  EXPECT_EQ(e["score"], 3);
  // regex_match must cover the whole string, so exactly three millisecond digits and a closing Z
  // are required.
  EXPECT_TRUE(std::regex_match(e["at"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));

  // The stored replay plays on the game to the same score.
  const Answer r = s.get("/api/runs/" + std::to_string(id));
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.text, honest());
  qvtest::Scratch play;
  qvworld::spit(play.file("got.replay"), r.text);
  // The game replays the stored text and records it anew at the same time; exit code 0 and an
  // identical second recording show that nothing was lost in storage.
  EXPECT_EQ(qvworld::run({qvtest::built("quorvane"), "--headless", "--replay",
                          play.file("got.replay"), "--record", play.file("again.replay")}),
            0);
  EXPECT_EQ(qvworld::slurp(play.file("again.replay")), r.text);

  EXPECT_EQ(s.get("/api/runs/999999").status, 404);
  EXPECT_EQ(s.get("/api/runs/x").status, 404);

  // One line a request, with its answer, written once the answer is sent;
  // the name is not logged.
  const std::vector<std::string> lines = {
      "127.0.0.1 POST /api/runs 201\n", "127.0.0.1 GET /api/table 200\n",
      "127.0.0.1 GET /api/runs/" + std::to_string(id) + " 200\n",
      "127.0.0.1 GET /api/runs/x 404\n"};
  std::string log;
  // Rereads the whole log on each call and leaves it in log, which the failure messages and the
  // final name check then use.
  const auto all_there = [&] {
    log = qvworld::slurp(s.log);
    for (const std::string& line : lines)
      if (log.find(line) == std::string::npos) return false;
    return true;
  };
  // The log line may come after the client has its answer, so this polls up to 500 times, 10 ms
  // apart, about 5 seconds in all.
  for (int i = 0; i < 500 && !all_there(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(all_there()) << log;
  EXPECT_EQ(log.find("Ann"), std::string::npos) << log;
}

TEST_P(ServerApi, TheSameRunTwiceIsOneRowHoweverItIsWritten) {
  Server s;
  ASSERT_TRUE(start(s));
  const Answer first = s.post("Ann", honest());
  ASSERT_EQ(first.status, 201) << first.text;

  // The script it was recorded from (press lines, + times), with a comment
  // and its claim; the header twice; CRLF line ends: the same keys taken.
  const std::string header = honest().substr(0, honest().find("5.000000"));
  const std::string script = header + "# a comment\n" + qvworld::honest_script() + "# score 3\n";
  std::string crlf;
  for (char c : honest()) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // Each variant must answer 200, not 201, with the first row's id, and the name Bob must not
  // replace Ann.
  for (const std::string& same : {honest(), crlf, script, header + honest()}) {
    const Answer again = s.post("Bob", same);
    EXPECT_EQ(again.status, 200) << again.text;
    EXPECT_EQ(again.body["id"], first.body["id"]);
    EXPECT_EQ(again.body["name"], "Ann");
  }
  EXPECT_EQ(s.get("/api/table").body["entries"].size(), 1u);
}

TEST_P(ServerApi, TheTableKeepsItsOrderLimitAndRestarts) {
  std::vector<long> ids;
  {
    Server s;
    ASSERT_TRUE(start(s));
    // Three proven runs: two of the same score, one lower.
    const std::string lower = qvworld::record(
        "5 press 1\n20 press rctrl\n21 press enter\n"
        "22 press space\n23 press 3\n");
    // The extra key press at second 1 makes this a different run with its own row, though its
    // score equals the first one's.
    const std::string later = qvworld::record("1 press space\n" + qvworld::honest_script());
    for (const auto& [name, run] : std::vector<std::pair<std::string, std::string>>{
             {"first", honest()}, {"low", lower}, {"second", later}}) {
      const Answer a = s.post(name, run);
      ASSERT_EQ(a.status, 201) << name << ": " << a.text;
      ids.push_back(a.body["id"].get<long>());
    }
    // The first server has to end here, so that the next one can only know the rows from the
    // database.
    EXPECT_EQ(s.stop(), 0);  // SIGTERM: a clean end
  }
  Server s;
  ASSERT_TRUE(start(s, "again.log"));
  const Answer t = s.get("/api/table");
  ASSERT_EQ(t.body["entries"].size(), 3u) << t.text;
  // ids is in posting order: first, low, second. The table puts higher scores first and the
  // earlier of two equals ahead, giving indexes 0, 2, 1; the tied runs still get separate ranks 1
  // and 2.
  const std::vector<long> order = {ids[0], ids[2], ids[1]};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(t.body["entries"][i]["id"], order[i]);
    EXPECT_EQ(t.body["entries"][i]["rank"], i + 1);
  }
  EXPECT_EQ(s.get("/api/table?limit=1").body["entries"].size(), 1u);
  // Limits outside the range, such as 0 and 1001, are refused with 400 rather than clamped, as is
  // an empty value.
  for (const char* bad : {"0", "x", "1001", "-1", ""})
    EXPECT_EQ(s.get(std::string("/api/table?limit=") + bad).status, 400) << bad;
}

TEST_P(ServerApi, TwoServersOnOneDatabaseStoreOneRow) {
  Server a, b;
  ASSERT_TRUE(start(a, "a.log"));
  ASSERT_TRUE(start(b, "b.log"));
  std::vector<Answer> got(8);
  std::vector<std::thread> senders;
  // Even i posts to a and odd i to b, four each. got has its full size beforehand and each thread
  // writes only its own element, so no lock is needed; i is captured by value because the loop
  // goes on changing it.
  for (std::size_t i = 0; i < got.size(); ++i)
    senders.emplace_back(
        [&, i] { got[i] = (i % 2 ? a : b).post("P" + std::to_string(i), honest()); });
  // All threads must be joined before got is read.
  for (auto& t : senders) t.join();
  int created = 0;
  for (const Answer& g : got) {
    ASSERT_TRUE(g.status == 201 || g.status == 200) << g.text;
    created += g.status == 201;
    EXPECT_EQ(g.body["id"], got[0].body["id"]);
  }
  // One sender of the eight gets 201 and the other seven 200 with the same id. Which name wins
  // depends on timing, so it is not checked.
  EXPECT_EQ(created, 1);
  EXPECT_EQ(a.get("/api/table").body["entries"].size(), 1u);
  EXPECT_EQ(b.get("/api/table").body["entries"], a.get("/api/table").body["entries"]);
}

// The lambda makes the database kind the test name's suffix, so a failure shows which database it
// came from.
INSTANTIATE_TEST_SUITE_P(On, ServerApi, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
