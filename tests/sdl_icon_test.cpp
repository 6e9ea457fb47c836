// The window's built-in icon.
#include <gtest/gtest.h>

#include <utility>

#include "desktop/icon.h"

namespace {

TEST(SdlIcon, DecodesToASquareWithATransparentBackground) {
  const host::Icon icon = host::window_icon();
  ASSERT_EQ(icon.w, 64);
  ASSERT_EQ(icon.h, 64);
  ASSERT_EQ(icon.rgba.size(), 64u * 64u * 4u);
  auto alpha = [&](int x, int y) { return icon.rgba[(y * icon.w + x) * 4 + 3]; };
  for (auto [x, y] : {std::pair{0, 0}, {63, 0}, {0, 63}, {63, 63}}) EXPECT_EQ(alpha(x, y), 0);
  int opaque = 0;
  for (int y = 0; y < icon.h; ++y)
    for (int x = 0; x < icon.w; ++x) opaque += alpha(x, y) == 255;
  // The picture fills a good part of the square.
  EXPECT_GT(opaque, 64 * 64 / 4);
}

}  // namespace
