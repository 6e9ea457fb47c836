// The desktop host with no display to show its window on.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/harness.h"

TEST(SdlNoDisplay, SaysSoAndEndsInsteadOfPlayingUnseen) {
  qvtest::Scratch scratch;
  const std::string cmd =
      "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER XDG_RUNTIME_DIR= XDG_CONFIG_HOME=" +
      scratch.path + " " + qvtest::built("quorvane") + " --no-sound > out.txt 2> err.txt";
  // A program that keeps running is ended by timeout, which then exits with 124, so a hang fails
  // the status check below instead of blocking the test run. The output files are named without a
  // folder and land in the current one.
  const int rc = std::system(("timeout 20 " + cmd).c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 1);
  const auto err = scratch.read("err.txt");
  const std::string text(err.begin(), err.end());
  EXPECT_NE(text.find("quorvane: no display"), std::string::npos) << text;
  EXPECT_NE(text.find("try --headless"), std::string::npos) << text;
  // The game never started.
  EXPECT_TRUE(scratch.read("out.txt").empty());
}
