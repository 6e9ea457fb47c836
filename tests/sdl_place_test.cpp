// The window under a window manager: where it was left, start after start,
// and --scale 0 as large as fits.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/desktop/window_manager.h"
#include "support/desktop/x_display.h"
#include "support/harness.h"

namespace {

using namespace std::chrono_literals;

class SdlPlace : public qvtest::ManagedDisplayTest {};

// Moved and resized on the first start; the second and third open where
// and as large as the first was left, and so does a window left fullscreen
// once it leaves fullscreen.
TEST_F(SdlPlace, OpensWhereItWasLeftStartAfterStart) {
  qvtest::Scratch dir;
  std::string left;
  for (int start = 1; start <= 4; ++start) {
    qvtest::GameRun game = qvtest::start_game({"--no-sound"});
    const std::string w = qvtest::game_window();
    ASSERT_FALSE(w.empty()) << qvtest::slurp(game.err);
    ASSERT_TRUE(qvtest::title_up(game.out));
    if (start == 1) {
      xdo(w, "key Escape");  // the first start's keys card
      qvproc::output("xdotool windowsize --sync " + w + " 700 525 windowmove --sync " + w +
                     " 200 150");
      std::this_thread::sleep_for(300ms);
      left = geometry(w);
    } else if (start < 4) {
      EXPECT_EQ(geometry(w), left) << "start " << start;
    }
    // The third start leaves it fullscreen: the fourth opens fullscreen.
    if (start == 3) xdo(w, "key F11 sleep 0.5");
    if (start == 4) {
      EXPECT_NE(qvtest::slurp(settings_file()).find("fullscreen = yes"), std::string::npos);
      EXPECT_NE(geometry(w), left);
      xdo(w, "key F11 sleep 0.5");
      EXPECT_EQ(geometry(w), left) << "out of fullscreen";
    }
    xdo(w, "key 3");
    ASSERT_EQ(qvproc::wait_exit(game.pid, 20s), 0) << qvtest::slurp(game.err);
  }
}

// --scale 0 opens the largest whole scale that fits, over a remembered size.
TEST_F(SdlPlace, ScaleZeroIsTheLargestThatFits) {
  qvtest::Scratch dir;
  std::filesystem::create_directories(config_.file("quorvane"));
  std::ofstream(settings_file()) << "[window]\nwidth = 400\nheight = 300\n";
  qvtest::GameRun game = qvtest::start_game({"--no-sound", "--scale", "0"});
  const std::string w = qvtest::game_window();
  ASSERT_FALSE(w.empty()) << qvtest::slurp(game.err);
  ASSERT_TRUE(qvtest::title_up(game.out));
  // Xvfb's screen is 1280 x 1024: 3 x 320 by 3 x 240 with room for the frame.
  EXPECT_NE(geometry(w).find("960x720"), std::string::npos) << geometry(w);
  xdo(w, "key 3");
  EXPECT_EQ(qvproc::wait_exit(game.pid, 20s), 0) << qvtest::slurp(game.err);
}

}  // namespace
