// A window test under a window manager (openbox) on an X server of its own,
// with the game's settings in a folder of the test's own, and the built game
// started as a process. Skips without openbox.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/desktop/x_display.h"
#include "support/harness.h"
#include "support/process.h"

namespace qvtest {

// A shell command line's standard output.
inline std::string shell_out(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

inline std::string read_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The game as a process of its own, in the current directory; killed when
// the test leaves it running.
struct GameProcess {
  pid_t pid = -1;
  std::string out, err;

  explicit GameProcess(const std::vector<std::string>& options) {
    out = std::filesystem::absolute("stdout.txt").string();
    err = std::filesystem::absolute("stderr.txt").string();
    const char* bin = std::getenv("QV_BIN");
    std::vector<std::string> argv = {bin ? bin : built("quorvane")};
    argv.insert(argv.end(), options.begin(), options.end());
    pid = qvproc::spawn(argv, out, err);
  }
  GameProcess(const GameProcess&) = delete;
  GameProcess& operator=(const GameProcess&) = delete;
  ~GameProcess() {
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  // The exit status, or -1 (and the process killed) when it outlives `limit`.
  int wait(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int st = 0;
    while (waitpid(pid, &st, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
        pid = -1;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid = -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  // The title menu is up: the start-up lines are done and the title faded in.
  bool title_up() const {
    if (!wait_until([&] { return read_text(out).find("Done") != std::string::npos; },
                    std::chrono::seconds(30)))
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    return true;
  }
};

class ManagedDisplayTest : public XDisplayTest {
 protected:
  void SetUp() override {
    XDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (find_program("openbox").empty()) GTEST_SKIP() << "no openbox";
    config_ = (std::filesystem::temp_directory_path() / "qv-config-XXXXXX").string();
    ASSERT_NE(::mkdtemp(config_.data()), nullptr);
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    // openbox runs --startup's command once it manages windows.
    const std::string ready = config_ + "/openbox-ready";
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
    if (config_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(config_, ec);
  }

  std::string settings_file() const { return config_ + "/quorvane/quorvane.conf"; }

  // Gives the window the keyboard and types xdotool's words into it.
  static void type(const std::string& window, const std::string& keys) {
    shell_out("xdotool windowfocus --sync " + window);
    shell_out("xdotool " + keys);
  }
  // "X,Y WxH" of the window's frame as xdotool sees it.
  static std::string geometry(const std::string& window) {
    std::string g = shell_out("xdotool getwindowgeometry " + window +
                              " | sed -n 's/.*Position: //p;s/.*Geometry: //p'");
    for (char& c : g)
      if (c == '\n') c = ' ';
    return g;
  }

  std::string config_;
  pid_t wm_ = -1;
};

}  // namespace qvtest
