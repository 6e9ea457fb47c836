// `cmake --install` into a scratch prefix, then the installed server proves
// a run with the verifier and the data files of its own prefix, its unit
// starts that server, and it says what it lacks when a part is gone.
#include <filesystem>
#include <string>

#include "server_fixture.h"

namespace {

namespace fs = std::filesystem;

using qvtest::slurp;
using qvworld::Server;

bool install(const qvtest::Scratch& dir, const fs::path& prefix) {
  const int st = qvproc::shell("cmake --install '" + qvtest::built("") + "' --prefix '" +
                               prefix.string() + "' > '" + dir.file("install.log") + "' 2>&1");
  EXPECT_EQ(st, 0) << slurp(dir.file("install.log"));
  return st == 0;
}

TEST(ServerInstall, ProvesARunWithThePrefixsVerifierAndData) {
  qvtest::Scratch dir(false);
  const fs::path prefix = fs::path(dir.path) / "prefix";
  ASSERT_TRUE(install(dir, prefix));
  EXPECT_TRUE(fs::is_regular_file(prefix / "share/man/man6/quorvane-server.6.gz"));
  const std::string unit = slurp(prefix / "lib/systemd/system/quorvane-server.service");
  EXPECT_NE(unit.find("\nExecStart=" + (prefix / "bin/quorvane-server").string() + " --listen "),
            std::string::npos)
      << unit;
  EXPECT_NE(unit.find("\nStateDirectory=quorvane-server\n"), std::string::npos) << unit;

  // Started from a folder without data files or verifier of its own.
  const std::string replay = qvworld::record(qvworld::honest_script());
  ASSERT_NE(replay, "");
  Server s;
  s.program = (prefix / "bin/quorvane-server").string();
  ASSERT_TRUE(s.start(dir.file("world.sqlite"), dir.file("server.log"))) << slurp(s.log);
  const auto taken = s.post("Ann", replay);
  EXPECT_EQ(taken.status, 201) << taken.text;
  EXPECT_EQ(taken.body.value("score", -1), 3) << taken.text;
  const auto table = s.get("/api/table");
  ASSERT_EQ(table.body["entries"].size(), 1u) << table.text;
  EXPECT_EQ(table.body["entries"][0]["name"], "Ann");
  EXPECT_EQ(s.stop(), 0);
}

// Each part of the install taken away in turn: the server does not start and
// names what it lacks and every folder it looked in.
TEST(ServerInstall, SaysWhichPartOfTheInstallIsMissingAndWhereItLooked) {
  qvtest::Scratch dir(false);
  const fs::path prefix = fs::path(dir.path) / "prefix";
  ASSERT_TRUE(install(dir, prefix));
  const std::string p = fs::canonical(prefix).string();
  const struct {
    const char* part;
    std::string said;
  } cases[] = {
      {"libexec/quorvane-server/quorvane-verify",
       "cannot find quorvane-verify, which proves the runs, in " + p + "/bin or " + p +
           "/libexec/quorvane-server\n"},
      {"share/quorvane/qorvan.scn", "cannot find qorvan.spr and qorvan.scn in " + p + "/bin, " + p +
                                        "/share/quorvane or " + p + "/share/games/quorvane\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part);
    const fs::path part = prefix / c.part, away = fs::path(dir.path) / "away";
    fs::rename(part, away);
    Server s;
    s.program = (prefix / "bin/quorvane-server").string();
    EXPECT_FALSE(s.start(dir.file("world.sqlite"), dir.file("server.log")));
    EXPECT_NE(slurp(s.log).find(c.said), std::string::npos) << slurp(s.log);
    fs::rename(away, part);
  }
}

}  // namespace
