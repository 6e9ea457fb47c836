// The desktop's notices and key picker as pictures of pixel classes, and the
// volume's steps and gain.
#include "core/overlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "core/volume.h"
#include "font8x8.h"

namespace {

using host::Overlay;

int count(const Overlay& o, std::uint8_t shade) {
  return static_cast<int>(std::count(o.px.begin(), o.px.end(), shade));
}

TEST(Overlay, TextIsTheBiosFontScaledInADimmedBox) {
  for (int scale : {1, 3}) {
    SCOPED_TRACE(scale);
    const Overlay o = host::text_box({"PAUSED"}, scale);
    const int cell = 8 * scale, margin = cell / 2;
    ASSERT_EQ(o.w, 6 * cell + 2 * margin);
    ASSERT_EQ(o.h, cell + 2 * margin);
    // Every pixel is ink where the glyph's bit is set, dim elsewhere.
    const std::string text = "PAUSED";
    for (int y = 0; y < o.h; ++y)
      for (int x = 0; x < o.w; ++x) {
        const int gx = (x - margin) / scale, gy = (y - margin) / scale;
        bool ink = false;
        if (x >= margin && y >= margin && gx < 48 && gy < 8) {
          const auto& g = emu::kFont8x8[static_cast<std::size_t>(text[gx / 8] - 32)];
          ink = g[static_cast<std::size_t>(gy)] & (0x80 >> (gx % 8));
        }
        ASSERT_EQ(o.px[static_cast<std::size_t>(y * o.w + x)], ink ? host::kInk : host::kDim)
            << x << "," << y;
      }
  }
}

TEST(Overlay, TheVolumeBarFillsWithTheVolume) {
  const int empty = count(host::volume_box(0, false, 2), host::kInk);
  const int half = count(host::volume_box(50, false, 2), host::kInk);
  const int full = count(host::volume_box(100, false, 2), host::kInk);
  EXPECT_LT(empty, half);
  EXPECT_LT(half, full);
  // Muted: the words change, the bar is its frame alone.
  EXPECT_NE(host::volume_box(50, true, 2).px, host::volume_box(50, false, 2).px);
}

TEST(Overlay, ThePickerReachesEveryKeyAndWraps) {
  host::Picker p;
  EXPECT_STREQ(p.chosen().key, "1");
  p.move(-1, 0);  // wraps to the row's end
  EXPECT_STREQ(p.chosen().key, "backspace");
  p.move(0, -1);  // wraps to the last row (S..Z), the column kept
  EXPECT_STREQ(p.chosen().key, "y");
  p.move(2, 0);  // past Z: back to S
  EXPECT_STREQ(p.chosen().key, "s");
  // Every key of the game's screens can be chosen.
  std::set<std::string> seen;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 10; ++c) {
      host::Picker q;
      q.move(c, r);
      seen.insert(q.chosen().key);
    }
  for (const char* k : {"1", "2", "3", "enter", "space", "esc", "backspace", "a", "q", "z"})
    EXPECT_TRUE(seen.count(k)) << k;
  // The highlight moves with the choice.
  host::Picker a, b;
  b.move(1, 0);
  EXPECT_NE(host::picker_box(a, 1).px, host::picker_box(b, 1).px);
  EXPECT_GT(count(host::picker_box(a, 1), host::kMark), 0);
}

TEST(Overlay, StepsStayWithinRangeAndTheGainScales) {
  EXPECT_EQ(host::volume_step(100, +1), 100);
  EXPECT_EQ(host::volume_step(100, -1), 90);
  EXPECT_EQ(host::volume_step(5, -1), 0);
  std::int16_t s[4] = {32767, -32768, 1000, -1000};
  host::apply_volume(s, 4, 50);
  EXPECT_EQ(s[0], 16383);
  EXPECT_EQ(s[1], -16384);
  EXPECT_EQ(s[2], 500);
  EXPECT_EQ(s[3], -500);
  host::apply_volume(s, 4, 0);
  for (std::int16_t v : s) EXPECT_EQ(v, 0);
}

}  // namespace
