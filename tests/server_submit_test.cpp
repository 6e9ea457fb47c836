// quorvane --submit against the real server: the verified score and rank
// printed for a proven run, the server's reason for a refused one, and a
// server that cannot be reached or a command line that is not one said so.
#include "server_fixture.h"

namespace {

using qvworld::Server;

// What one run of the program leaves behind: its exit status and all it wrote to each stream.
struct Sent {
  int status;
  std::string out, err;
};

// Puts --submit ahead of args, sends both streams to files in dir and reads them back whole. The
// files are named out and err on each call, so two calls on one dir must not overlap.
Sent submit(const qvtest::Scratch& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {qvtest::built("quorvane"), "--submit"};
  argv.insert(argv.end(), args.begin(), args.end());
  const int status = qvproc::run(argv, dir.file("out"), dir.file("err"));
  return {status, qvworld::slurp(dir.file("out")), qvworld::slurp(dir.file("err"))};
}

TEST(ServerSubmit, PrintsTheVerifiedScoreAndRankOrTheRefusal) {
  qvtest::Scratch dir(false);
  // The settings of this test's own, none at first.
  std::filesystem::create_directories(dir.file("config"));
  // Has to come before the first submit: the case with no name given counts on the program finding
  // none in its settings either.
  setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
  Server s;
  ASSERT_TRUE(s.start(dir.file("world.sqlite"), dir.file("log")));
  const std::string url = "http://127.0.0.1:" + std::to_string(s.port);
  const std::string honest = qvworld::record(qvworld::honest_script());
  qvworld::spit(dir.file("honest.replay"), honest);
  std::string forged = honest;
  // Nine characters replace nine, so only the claimed digit changes, 3 to 7; the recorded keys
  // stay the same and still play to a score of 3.
  forged.replace(forged.find("# score 3"), 9, "# score 7");
  qvworld::spit(dir.file("forged.replay"), forged);
  const int dead = qvworld::free_port();

  struct Case {
    const char* what;
    std::vector<std::string> args;
    // 0 for a verified run, new or sent before; 1 when the server refused it; 2 when no verdict
    // was had, be it for the address, the file or the command line.
    int status;
    const char* out;  // part of the standard output
    const char* err;  // part of the standard error
  };
  // The order counts, as the cases share one server: the first stores run 1 as Ann, and the
  // second, sent as Bob, is answered with that same run and name.
  const std::vector<Case> cases = {
      {"a proven run",
       {url, dir.file("honest.replay"), "--name", "Ann"},
       0,
       "verified: score 3, rank 1 on the world table (run 1)",
       ""},
      {"the same run again",
       {url + "/", dir.file("honest.replay"), "--name", "Bob"},
       0,
       "verified: score 3, rank 1 on the world table, sent before as Ann (run 1)",
       ""},
      {"a forged claim",
       {url, dir.file("forged.replay"), "--name", "Eve"},
       1,
       "",
       "refused (422): the replay claims 7, the run scored 3"},
      {"a name the server refuses",
       {url, dir.file("honest.replay"), "--name", ""},
       1,
       "",
       "refused (400): a name is"},
      {"no server there",
       {"http://127.0.0.1:" + std::to_string(dead), dir.file("honest.replay"), "--name", "Ann"},
       2,
       "",
       "cannot reach http://127.0.0.1:"},
      {"no such file", {url, dir.file("none.replay"), "--name", "Ann"}, 2, "", "none.replay"},
      {"not a web address",
       {"file:///etc/passwd", dir.file("honest.replay"), "--name", "Ann"},
       2,
       "",
       "http://"},
      {"no name given nor set",
       {url, dir.file("honest.replay")},
       2,
       "",
       "usage: quorvane --submit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Sent got = submit(dir, c.args);
    EXPECT_EQ(got.status, c.status) << got.out << got.err;
    EXPECT_NE(got.out.find(c.out), std::string::npos) << got.out;
    EXPECT_NE(got.err.find(c.err), std::string::npos) << got.err;
  }
  auto table = s.get("/api/table").body["entries"];
  // Neither the repeat nor the refusals added a row. This is an ASSERT because the next line
  // indexes the table.
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0]["name"], "Ann");

  // Without --name, the settings file's [world] name.
  std::filesystem::create_directory(dir.file("config/quorvane"));
  // Written only now, since the cases above needed a configuration without a name.
  qvworld::spit(dir.file("config/quorvane/quorvane.conf"), "[world]\nname = Set\n");
  // The extra key press makes this a different replay, so it is stored as a run of its own and not
  // answered as Ann's.
  qvworld::spit(dir.file("other.replay"),
                qvworld::record("1 press space\n" + qvworld::honest_script()));
  const Sent named = submit(dir, {url, dir.file("other.replay")});
  EXPECT_EQ(named.status, 0) << named.err;
  table = s.get("/api/table").body["entries"];
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[1]["name"], "Set");
}

}  // namespace
