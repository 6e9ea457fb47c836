// An X server of a window test's own for the length of one test: DISPLAY
// points at it, SDL draws through X11 and plays through its dummy audio
// driver. Skips without Xvfb (and no DISPLAY to use instead) or xdotool.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "support/process.h"

namespace qvtest {

// The path of `name` on PATH, or "" when it is not there.
inline std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string p = dir + "/" + name;
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return "";
}

// True once `ok` holds, false when `limit` passes first.
inline bool wait_until(const std::function<bool()>& ok, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!ok()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The game's window, once it is mapped ("" if it never came). SDL may
// replace its first window with another (for the renderer): the newest one,
// once the same twice running, is the game's. Searched again and again, as a
// search that meets a window going away fails.
inline std::string game_window() {
  std::string id, seen;
  wait_until(
      [&] {
        std::string found =
            qvproc::output("xdotool search --onlyvisible --name '^Quorvane$' 2>/dev/null");
        while (!found.empty() && found.back() == '\n') found.pop_back();
        found = found.substr(found.rfind('\n') + 1);
        if (!found.empty() && found == seen) id = found;
        seen = found;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        return !id.empty();
      },
      std::chrono::seconds(20));
  return id;
}

class XDisplayTest : public ::testing::Test {
 protected:
  // A subclass that sets up more returns first when this skipped or failed.
  void SetUp() override {
    const std::string xvfb = find_program("Xvfb");
    if (xvfb.empty()) {
      if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY and no Xvfb";
    } else {
      ASSERT_TRUE(server_.start(xvfb, {"-noreset"})) << "Xvfb gave no display";
      setenv("DISPLAY", server_.display.c_str(), 1);
    }
    if (find_program("xdotool").empty()) GTEST_SKIP() << "no xdotool";
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
  qvproc::Xvfb server_;
};

}  // namespace qvtest
