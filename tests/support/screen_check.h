// Whole-screen checks of the frame buffer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qvtest {

// What the screen holds before each drawing case.
constexpr std::uint8_t kBack = 0xEE;

// Expects the 64,000 pixels of `got` to be `want`; the first three that are
// not are named, with the case.
inline void expect_screen(const std::string& name, const std::uint8_t* got,
                          const std::vector<std::uint8_t>& want) {
  int wrong = 0;
  for (int i = 0; i < 64000; ++i) {
    if (got[i] != want[i] && wrong++ < 3) {
      ADD_FAILURE() << name << ": (" << i % 320 << ", " << i / 320 << ") is " << int{got[i]}
                    << ", want " << int{want[i]};
    }
  }
  EXPECT_EQ(0, wrong) << name;
}

}  // namespace qvtest
