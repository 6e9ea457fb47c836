// `cmake --install` into a scratch prefix, then the launcher plays from the
// player's own data folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/harness.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

int shell(const std::string& cmd) {
  const int st = std::system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Lose the first wave by standing still, go on past "Press fire", dismiss the
// high scores, quit.
constexpr const char* kScript =
    "1 press 1\n"
    "25 press lctrl\n"
    "27 press space\n"
    "29 press 3\n";

TEST(SdlInstall, LauncherPlaysFromThePlayersDataFolder) {
  qvtest::Scratch dir(false);
  const fs::path prefix = dir.file("prefix");
  ASSERT_EQ(shell("cmake --install '" QV_BUILD_DIR "' --prefix '" + prefix.string() + "' > '" +
                  dir.file("install.log") + "' 2>&1"),
            0)
      << slurp(dir.file("install.log"));

  for (const char* f :
       {"bin/quorvane", "bin/quorvane-launch", "share/quorvane/qorvan.spr",
        "share/quorvane/qorvan.scn", "share/applications/quorvane.desktop",
        "share/metainfo/org.quorvane.Quorvane.metainfo.xml", "share/man/man6/quorvane.6.gz",
        "share/man/man6/quorvane-launch.6.gz", "share/icons/hicolor/16x16/apps/quorvane.png",
        "share/icons/hicolor/48x48/apps/quorvane.png",
        "share/icons/hicolor/256x256/apps/quorvane.png"}) {
    EXPECT_TRUE(fs::is_regular_file(prefix / f)) << f;
  }
  // The entry starts the launcher of this prefix, whatever the PATH holds.
  const std::string entry = slurp(prefix / "share/applications/quorvane.desktop");
  EXPECT_NE(entry.find("\nExec=" + (prefix / "bin/quorvane-launch").string() + "\n"),
            std::string::npos)
      << entry;
  EXPECT_NE(entry.find("Icon=quorvane"), std::string::npos);

  std::ofstream(dir.file("keys.txt")) << kScript;
  const struct {
    const char* xdg;  // XDG_DATA_HOME, or null to leave it unset
    const char* folder;
  } cases[] = {{nullptr, "home/.local/share/quorvane"}, {"xdg", "xdg/quorvane"}};
  for (const auto& c : cases) {
    const std::string env =
        (c.xdg ? "XDG_DATA_HOME='" + dir.file(c.xdg) + "'" : "-u XDG_DATA_HOME") + " HOME='" +
        dir.file("home") + "'";
    // Started from elsewhere: the game still finds its data and writes its
    // table in the player's folder, not in the current one or the prefix.
    const std::string cmd = "cd / && env " + env + " '" +
                            (prefix / "bin/quorvane-launch").string() +
                            "' --headless --no-sound --script '" + dir.file("keys.txt") +
                            "' --until 60 > '" + dir.file("run.log") + "' 2>&1";
    EXPECT_EQ(shell(cmd), 0) << c.folder << "\n" << slurp(dir.file("run.log"));
    const fs::path folder = fs::path(dir.path) / c.folder;
    EXPECT_EQ(slurp(folder / "qorvan.hi").size(), 120u) << c.folder;
    EXPECT_TRUE(fs::exists(folder / "qorvan.spr"));
    EXPECT_TRUE(fs::exists(folder / "qorvan.scn"));
    EXPECT_NE(slurp(dir.file("run.log")).find("Hope you enjoyed Quorvane!"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(prefix / "share/quorvane/qorvan.hi"));
  EXPECT_FALSE(fs::exists(prefix / "bin/qorvan.hi"));
}

}  // namespace
