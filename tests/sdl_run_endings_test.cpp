// How a run in the window ends on a signal: the terminal closed (SIGHUP),
// SIGQUIT, SIGINT and SIGTERM each end it through its exit path, said, with
// 128 + the signal, and its recording kept with the keys it took.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/desktop/window_test.h"
#include "support/desktop/x_display.h"
#include "support/files.h"
#include "support/process.h"

namespace {

using namespace qvtest;

using SdlRunEndings = WindowTest;

TEST_F(SdlRunEndings, ASignalKeepsTheRecordingAndIsSaid) {
  const struct {
    int signal;
    const char* name;
  } cases[] = {{SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}, {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}};
  // A settings file there: no first start's keys card over the title.
  std::filesystem::create_directory(config_.file("quorvane"));
  std::ofstream(config_.file("quorvane/quorvane.conf")) << "[display]\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch dir;
    GameRun game = start_game({"--no-sound", "--record", dir.file("r.replay")});
    const std::string w = game_window();
    ASSERT_FALSE(w.empty());
    ASSERT_TRUE(title_up(game.out));
    // The key is taken once the run F10 saves holds its make and break; the
    // signal's recording must hold them too.
    xdo(w, "key x");
    ASSERT_TRUE(wait_until(
        [&] {
          qvproc::output("xdotool key F10 sleep 0.2");
          const bool taken =
              slurp(dir.file("quorvane-000.replay")).find(" scan AD\n") != std::string::npos;
          std::filesystem::remove(dir.file("quorvane-000.replay"));
          return taken;
        },
        15s));
    kill(game.pid, c.signal);
    EXPECT_EQ(qvproc::wait_exit(game.pid, 20s), 128 + c.signal);
    const std::string err = slurp(game.err);
    EXPECT_NE(err.find(std::string("quorvane: interrupted by ") + c.name), std::string::npos)
        << err;
    const std::string replay = slurp(dir.file("r.replay"));
    EXPECT_EQ(replay.rfind("# quorvane replay\n", 0), 0u) << replay;
    EXPECT_NE(replay.find(" scan 2D=78\n"), std::string::npos) << replay;
    EXPECT_NE(replay.find(" scan AD\n"), std::string::npos) << replay;
  }
}

}  // namespace
