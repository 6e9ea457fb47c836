// A window test under a window manager (openbox), on the window tests' own
// X server and settings folder. Skips without openbox.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/desktop/window_test.h"
#include "support/process.h"

namespace qvtest {

class ManagedDisplayTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (find_program("openbox").empty()) GTEST_SKIP() << "no openbox";
    // openbox runs --startup's command once it manages windows.
    const std::string ready = config_.file("openbox-ready");
    wm_ = qvproc::spawn({"openbox", "--sm-disable", "--startup", "touch " + ready}, "/dev/null",
                        "/dev/null");
    ASSERT_GT(wm_, 0);
    ASSERT_TRUE(
        wait_until([&] { return std::filesystem::exists(ready); }, std::chrono::seconds(10)))
        << "openbox did not start";
  }
  void TearDown() override {
    if (wm_ > 0) {
      kill(wm_, SIGTERM);
      waitpid(wm_, nullptr, 0);
    }
  }

  std::string settings_file() const { return config_.file("quorvane/quorvane.conf"); }

  // "X,Y WxH" of the window's frame as xdotool sees it.
  static std::string geometry(const std::string& window) {
    std::string g = qvproc::output("xdotool getwindowgeometry " + window +
                                   " | sed -n 's/.*Position: //p;s/.*Geometry: //p'");
    for (char& c : g)
      if (c == '\n') c = ' ';
    return g;
  }

  pid_t wm_ = -1;
};

}  // namespace qvtest
