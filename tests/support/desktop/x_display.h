// An X server of a window test's own for the length of one test: DISPLAY
// points at it, SDL draws through X11 and plays through its dummy audio
// driver. Skips without Xvfb (and no DISPLAY to use instead) or xdotool.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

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
