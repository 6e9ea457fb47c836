// The desktop host with no display to show its window on.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/harness.h"
#include "support/process.h"

// Runs the built program through a shell with the display variables unset, then judges it by its
// exit status and the two files its output went to.
TEST(SdlNodisplay, SaysSoAndEndsInsteadOfPlayingUnseen) {
  qvtest::Scratch scratch;
  const std::string cmd =
      "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER XDG_RUNTIME_DIR= XDG_CONFIG_HOME=" +
      scratch.path + " " + qvtest::built("quorvane") + " --no-sound > out.txt 2> err.txt";
  // timeout exits with 124 when its 20 seconds run out, so a hang fails this check too.
  EXPECT_EQ(qvproc::shell("timeout 20 " + cmd), 1);
  const std::string text = qvtest::slurp(scratch.file("err.txt"));
  EXPECT_NE(text.find("quorvane: no display"), std::string::npos) << text;
  EXPECT_NE(text.find("try --headless"), std::string::npos) << text;
  // The game never started.
  EXPECT_TRUE(scratch.read("out.txt").empty());
}
