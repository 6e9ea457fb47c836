// What the program tells a player outside the game: --version, --help, the
// folder it looked in for its data files, and where `make play` plays.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;

const std::string bin = qvtest::built("quorvane");

TEST(HostMessages, VersionNamesTheLibrariesItRunsOn) {
  qvtest::Scratch dir(false);
  ASSERT_EQ(qvproc::shell("'" + bin + "' --version > out.txt 2> err.txt"), 0);
  const std::string out = qvtest::slurp("out.txt");
  EXPECT_EQ(out.rfind("quorvane 1.0\nlibadplug 2.", 0), 0u) << out;
#ifdef QV_HAVE_SDL
  EXPECT_NE(out.find("\nSDL 2."), std::string::npos) << out;
#endif
  EXPECT_TRUE(qvtest::slurp("err.txt").empty());
}

TEST(HostMessages, HelpListsTheGamesKeysAndTheDesktops) {
  qvtest::Scratch dir(false);
  ASSERT_EQ(qvproc::shell("'" + bin + "' --help > out.txt"), 0);
  const std::string out = qvtest::slurp("out.txt");
  for (const char* line :
       {"  Ctrl                fire (either Ctrl)", "  1 2 3               on the title",
        "  F11, Alt+Enter      fullscreen", "  F12                 save a screenshot",
        "  F9, Pause           the menu", "  F1                  the keys card",
        "  F6, Ctrl+M          sound off or on", "  F7, F8              volume down, up",
        "  F10                 save the run so far", "  --version"})
    EXPECT_NE(out.find(line), std::string::npos) << line;
}

// Started away from its data: the game's own line on stdout as it stands,
// then where it looked and how to start it right on stderr.
// What the program echoes of a file, an argument or a path reaches the
// terminal with its control characters escaped: a replay's version line, a
// game argument it names, a script's path.
TEST(HostMessages, EchoedTextHasItsControlCharactersEscaped) {
  qvtest::Scratch dir;
  std::ofstream("v.replay") << "# quorvane replay\n# version 9\x1b]0;owned\x07\xc2\x9b"
                               "2J\n# game\n# options\n";
  std::ofstream("a.replay") << "# quorvane replay\n# version 1.0\n# game /v\x1b[31m\n# options\n";
  const struct {
    std::vector<std::string> args;
    const char* shown;
  } cases[] = {
      {{"--replay", "v.replay", "--until", "1"}, "version 9\\x1b]0;owned\\x07\\u009b2J"},
      {{"--replay", "a.replay", "--until", "1", "--", "/x\x1b[2J"}, "arguments /v\\x1b[31m"},
      {{"--script", "no\x1b[2Jsuch\x9b.txt"}, "no\\x1b[2Jsuch\\x9b.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    std::vector<std::string> argv{bin, "--headless"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    qvproc::run(argv, "out.txt", "err.txt");
    const std::string err = qvtest::slurp("err.txt");
    EXPECT_NE(err.find(c.shown), std::string::npos) << err;
    EXPECT_EQ(err.find_first_of("\x1b\x07"), std::string::npos) << err;
    EXPECT_EQ(err.find("\xc2\x9b"), std::string::npos) << err;
  }
}

TEST(HostMessages, AMissingDataFileNamesTheFolderLookedIn) {
  qvtest::Scratch dir(false);
  const std::string folder = fs::current_path().string();
  const struct {
    bool with_sprites;
    int status;
    const char* line;
    const char* missing;
  } cases[] = {{false, 2, "Error opening file qorvan.spr", "qorvan.spr is not in "},
               {true, 3, "Error opening file qorvan.scn", "qorvan.scn is not in "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.missing);
    if (c.with_sprites) fs::copy_file(qvtest::built("qorvan.spr"), "qorvan.spr");
    EXPECT_EQ(qvproc::shell("'" + bin + "' --headless --no-sound > out.txt 2> err.txt"), c.status);
    const std::string out = qvtest::slurp("out.txt"), err = qvtest::slurp("err.txt");
    EXPECT_EQ(out.substr(out.rfind('\n') + 1), c.line);
    EXPECT_NE(err.find(std::string(c.missing) + folder + ","), std::string::npos) << err;
    // The binary's own folder holds the files: it says to start there.
    const std::string built = fs::path(bin).parent_path().string();
    EXPECT_NE(err.find("cd " + built + " && ./quorvane"), std::string::npos) << err;
    EXPECT_NE(err.find("cmake --install"), std::string::npos) << err;
  }
}

// `make play` plays in $XDG_DATA_HOME/quorvane (or ~/.local/share/quorvane)
// with the built data linked in, says so, and leaves a real file there alone.
// A stand-in binary reports where it ran; the build itself is not remade.
TEST(HostMessages, MakePlayPlaysInThePlayersDataFolder) {
  if (qvproc::shell("command -v make > /dev/null") != 0) GTEST_SKIP() << "no make";
  qvtest::Scratch dir(false);
  fs::create_directory("fake");
  std::ofstream("fake/quorvane") << "#!/bin/sh\npwd > '" + dir.file("ran.txt") + "'\n";
  fs::permissions("fake/quorvane", fs::perms::owner_all);
  for (const char* f : qvtest::kDataFiles) std::ofstream(std::string("fake/") + f) << f;
  const std::string fake = fs::absolute("fake").string();
  const struct {
    std::string env;
    std::string folder;
  } cases[] = {
      {"XDG_DATA_HOME='" + dir.path + "/xdg'", dir.path + "/xdg/quorvane"},
      {"-u XDG_DATA_HOME HOME='" + dir.path + "/home'", dir.path + "/home/.local/share/quorvane"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    fs::create_directories(c.folder);
    std::ofstream(c.folder + "/qorvan.scn") << "mine";  // a real file stays
    const std::string cmd = "env " + c.env + " make -s -C '" + qvtest::source("") +
                            "' -o build play BUILD='" + fake + "' > out.txt 2>&1";
    ASSERT_EQ(qvproc::shell(cmd), 0) << qvtest::slurp("out.txt");
    EXPECT_NE(qvtest::slurp("out.txt").find("playing in " + c.folder), std::string::npos)
        << qvtest::slurp("out.txt");
    EXPECT_EQ(qvtest::slurp("ran.txt"), c.folder + "\n");
    EXPECT_EQ(fs::read_symlink(c.folder + "/qorvan.spr").string(), fake + "/qorvan.spr");
    EXPECT_EQ(qvtest::slurp(c.folder + "/qorvan.scn"), "mine");
  }
}

}  // namespace
