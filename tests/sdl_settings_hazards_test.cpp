// The game in its window with something other than a plain settings file in
// the settings file's place: a FIFO, a folder, a link to /dev/zero, a huge
// file or a read-only one. The window opens at once with the defaults, the
// player is told, and what stands there is left as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "support/desktop/window_test.h"
#include "support/desktop/x_display.h"
#include "support/files.h"
#include "support/process.h"

namespace {

using namespace qvtest;
namespace fs = std::filesystem;

using SdlSettingsHazards = WindowTest;

TEST_F(SdlSettingsHazards, TheWindowOpensWithTheDefaultsAndTheFileIsLeft) {
  const std::string conf = config_.file("quorvane/quorvane.conf");
  const std::string kept = "[display]\nscale = 2\n";
  const struct {
    const char* what;
    std::function<void()> make;
    const char* said;
    std::function<bool()> left;
  } cases[] = {
      {"FIFO", [&] { ::mkfifo(conf.c_str(), 0644); }, "not a regular file; using the defaults",
       [&] { return fs::is_fifo(conf); }},
      {"folder", [&] { fs::create_directory(conf); }, "a folder; using the defaults",
       [&] { return fs::is_directory(conf) && fs::is_empty(conf); }},
      {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", conf); },
       "not a regular file; using the defaults",
       [&] { return fs::read_symlink(conf) == "/dev/zero"; }},
      {"1 GiB file",
       [&] {
         std::ofstream(conf) << kept;
         fs::resize_file(conf, 1ull << 30);
       },
       "larger than 65536 bytes; using the defaults",
       [&] { return fs::file_size(conf) == 1ull << 30; }},
      // Read, and on quit the volume the player changed is not written.
      {"read-only file",
       [&] {
         std::ofstream(conf) << kept;
         fs::permissions(conf,
                         fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       },
       "quorvane.conf not saved: the file is read-only", [&] { return slurp(conf) == kept; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch dir;
    std::error_code ec;
    fs::remove_all(config_.file("quorvane"), ec);
    fs::create_directory(config_.file("quorvane"));
    c.make();
    GameRun game = start_game({"--no-sound"});
    const std::string w = game_window();
    ASSERT_FALSE(w.empty());
    ASSERT_TRUE(title_up(game.out));
    xdo(w, "key F7 sleep 0.2 key 3");
    EXPECT_EQ(qvproc::wait_exit(game.pid, 20s), 0);
    const std::string err = slurp(game.err);
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    EXPECT_TRUE(c.left()) << err;
  }
}

}  // namespace
