// `cmake --install` into a scratch prefix, then the installed program plays
// from the player's own data folder, from any current folder, and says what
// is wrong where that folder cannot be used.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/harness.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;

using qvproc::shell;
using qvtest::slurp;

std::string in_quotes(const fs::path& p) {
  return "'" + p.string() + "'";
}

// Lose the first wave by standing still, go on past "Press fire", dismiss the
// high scores, quit.
constexpr const char* kScript =
    "1 press 1\n"
    "25 press lctrl\n"
    "27 press space\n"
    "29 press 3\n";

// Installs the build into `prefix`; false (with a failure) when it cannot.
bool install(const qvtest::Scratch& dir, const fs::path& prefix) {
  const int st = shell("cmake --install '" + qvtest::built("") + "' --prefix " + in_quotes(prefix) +
                       " > " + in_quotes(dir.file("install.log")) + " 2>&1");
  EXPECT_EQ(st, 0) << slurp(dir.file("install.log"));
  return st == 0;
}

TEST(Install, PutsTheProgramItsDataAndTheDesktopsFiles) {
  qvtest::Scratch dir(false);
  const fs::path prefix = dir.file("prefix");
  ASSERT_TRUE(install(dir, prefix));
  for (const char* f :
       {"bin/quorvane", "bin/quorvane-launch", "share/quorvane/qorvan.spr",
        "share/quorvane/qorvan.scn", "share/applications/quorvane.desktop",
        "share/metainfo/org.quorvane.Quorvane.metainfo.xml", "share/man/man6/quorvane.6.gz",
        "share/man/man6/quorvane-launch.6.gz", "share/icons/hicolor/16x16/apps/quorvane.png",
        "share/icons/hicolor/48x48/apps/quorvane.png",
        "share/icons/hicolor/256x256/apps/quorvane.png"}) {
    EXPECT_TRUE(fs::is_regular_file(prefix / f)) << f;
  }
  // The entry starts the program of this prefix, whatever the PATH holds.
  const std::string entry = slurp(prefix / "share/applications/quorvane.desktop");
  EXPECT_NE(entry.find("\nExec=" + (prefix / "bin/quorvane").string() + "\n"), std::string::npos)
      << entry;
  EXPECT_NE(entry.find("Icon=quorvane"), std::string::npos);
}

// Each case starts the installed program (or the old launcher) from a folder
// without data files, with a home set up as `setup` leaves it, and finds the
// table in `folder` afterwards. A home marked read-only is mounted so for the
// run, in a mount namespace of its own.
TEST(Install, PlaysFromThePlayersDataFolderOrSaysWhyNot) {
  qvtest::Scratch dir(false);
  const fs::path root = dir.path, prefix = root / "prefix";
  ASSERT_TRUE(install(dir, prefix));
  std::ofstream(root / "keys.txt") << kScript;
  const fs::path share = root / "home/.local/share";
  const fs::path data = prefix / "share/quorvane";
  const bool can_mount =
      shell(
          "unshare -rm sh -c 'mount --bind / /mnt 2>/dev/null || mount -t tmpfs x /mnt' "
          "> /dev/null 2>&1") == 0;

  enum Setup { fresh, old_link, a_file, a_dangling_link, ready_read_only, read_only };
  const struct {
    const char* name;
    Setup setup;
    bool xdg;          // XDG_DATA_HOME set (to xdg/)
    bool launcher;     // through the old launcher
    const char* said;  // on stderr, or "" for nothing
    const char* folder;
  } cases[] = {
      {"fresh home", fresh, false, false, "", "home/.local/share/quorvane"},
      {"XDG_DATA_HOME", fresh, true, false, "", "xdg/quorvane"},
      {"old launcher", fresh, false, true, "", "home/.local/share/quorvane"},
      {"another install's link", old_link, false, false, "", "home/.local/share/quorvane"},
      {"a file in its place", a_file, false, false, "/quorvane: it is not a folder",
       "run/quorvane"},
      {"a dangling link in its place", a_dangling_link, false, false,
       "/quorvane: it is a link that leads to no folder", "run/quorvane"},
      {"read-only home, set up", ready_read_only, false, false, "qorvan.hi not saved", ""},
      {"read-only home", read_only, false, false, "/quorvane: Read-only file system",
       "run/quorvane"},
  };
  bool unmounted = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* d : {"home", "xdg", "run", "old", "elsewhere"}) fs::remove_all(root / d);
    fs::create_directories(share);
    fs::create_directories(root / "run");
    fs::create_directories(root / "elsewhere");
    const fs::path folder = share / "quorvane";
    switch (c.setup) {
      case fresh:
      case read_only:
        break;
      case ready_read_only:
        fs::create_directories(folder);
        for (const char* f : qvtest::kDataFiles) fs::create_symlink(data / f, folder / f);
        break;
      case old_link:
        fs::create_directories(root / "old");
        fs::create_directories(folder);
        fs::copy_file(data / "qorvan.scn", root / "old/qorvan.scn");
        fs::create_symlink(root / "old/qorvan.scn", folder / "qorvan.scn");
        break;
      case a_file:
        std::ofstream(folder) << "not a folder";
        break;
      case a_dangling_link:
        fs::create_symlink(root / "gone", folder);
        break;
    }
    const bool read_only_home = c.setup == ready_read_only || c.setup == read_only;
    if (read_only_home && !can_mount) {
      unmounted = true;
      continue;
    }
    const fs::file_time_type linked = c.setup == ready_read_only
                                          ? fs::last_write_time(folder / "qorvan.spr")
                                          : fs::file_time_type{};
    // A relative --script, from the current folder: still the file it named.
    std::string cmd = std::string("env ") +
                      (c.xdg ? "XDG_DATA_HOME=" + in_quotes(root / "xdg") : "-u XDG_DATA_HOME") +
                      " HOME=" + in_quotes(root / "home") +
                      " XDG_RUNTIME_DIR=" + in_quotes(root / "run") + " " +
                      in_quotes(prefix / (c.launcher ? "bin/quorvane-launch" : "bin/quorvane")) +
                      " --headless --no-sound --script ../keys.txt --until 60";
    if (read_only_home)
      cmd = "unshare -rm sh -c \"mount --bind '" + (root / "home").string() + "' '" +
            (root / "home").string() + "' && mount -o remount,bind,ro '" +
            (root / "home").string() + "' && exec " + cmd + "\"";
    cmd = "cd " + in_quotes(root / "elsewhere") + " && " + cmd + " > " +
          in_quotes(root / "out.txt") + " 2> " + in_quotes(root / "err.txt");
    EXPECT_EQ(shell(cmd), 0) << slurp(root / "err.txt");
    const std::string out = slurp(root / "out.txt"), err = slurp(root / "err.txt");
    EXPECT_NE(out.find("Hope you enjoyed Quorvane!"), std::string::npos) << out;
    if (*c.said)
      EXPECT_NE(err.find(c.said), std::string::npos) << err;
    else
      EXPECT_EQ(err, "");
    if (*c.folder) {
      const fs::path played = root / c.folder;
      EXPECT_EQ(slurp(played / "qorvan.hi").size(), 120u) << played;
      for (const char* f : qvtest::kDataFiles)
        EXPECT_EQ(fs::canonical(played / f), fs::canonical(data / f)) << f;
    }
    if (c.setup == ready_read_only) {
      EXPECT_EQ(fs::last_write_time(folder / "qorvan.spr"), linked) << "linked again";
      EXPECT_EQ(err.find("cannot play"), std::string::npos) << err;
    }
    EXPECT_FALSE(fs::exists(root / "elsewhere/qorvan.hi"));
  }
  EXPECT_FALSE(fs::exists(data / "qorvan.hi"));
  EXPECT_FALSE(fs::exists(prefix / "bin/qorvan.hi"));
  if (unmounted) GTEST_SKIP() << "no mount namespace here for a read-only home";
}

// A data file gone from the installation: the game's own line, then the path
// looked at and the package to reinstall.
TEST(Install, AMissingDataFileNamesThePathAndThePackage) {
  qvtest::Scratch dir(false);
  const fs::path root = dir.path, prefix = root / "prefix";
  ASSERT_TRUE(install(dir, prefix));
  fs::remove(prefix / "share/quorvane/qorvan.scn");
  const int st = shell("cd / && env -u XDG_DATA_HOME HOME=" + in_quotes(root / "home") + " " +
                       in_quotes(prefix / "bin/quorvane") + " --headless --no-sound > " +
                       in_quotes(root / "out.txt") + " 2> " + in_quotes(root / "err.txt"));
  EXPECT_EQ(st, 3);
  const std::string out = slurp(root / "out.txt"), err = slurp(root / "err.txt");
  EXPECT_NE(out.find("Error opening file qorvan.scn"), std::string::npos) << out;
  EXPECT_NE(err.find((prefix / "share/quorvane/qorvan.scn").string() + ", which is missing"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("reinstall the package quorvane"), std::string::npos) << err;
}

}  // namespace
