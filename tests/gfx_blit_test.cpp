// The two blitters and clear, against the frame buffer.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gfx/blit.h"
#include "gfx/gfx.h"
#include "support/harness.h"
#include "support/screen_check.h"

namespace {

using qvtest::kBack;

// A w x h sprite image; pixel (c, r) is 1 + (r * w + c) % 200, or 0 where
// `holes` and (c + r) is odd.
std::vector<std::uint8_t> image(int w, int h, bool holes = false) {
  // Width and height take a byte each and a third byte follows that no helper here reads, so
  // pixels start at index 3. Sizes above 255 would be cut by the cast.
  std::vector<std::uint8_t> img{static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(h), 0x5A};
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      const bool hole = holes && (c + r) % 2 == 1;
      // Adding 1 keeps solid pixels in 1..200, so a 0 in the image can only be a hole. Images of
      // up to 200 pixels also have no repeated colour, which makes a shifted row or column show
      // up.
      img.push_back(hole ? 0 : static_cast<std::uint8_t>(1 + (r * w + c) % 200));
    }
  }
  return img;
}

int pixel(const std::vector<std::uint8_t>& img, int c, int r) {
  // Does no bounds check of its own; drawn() rejects outside coordinates before calling it.
  return img[3 + r * img[0] + c];
}

// Expected colour at (x, y) of an image drawn at (x0, y0), or -1 where the
// image does not reach; `rows_from` is the first screen row drawn.
int drawn(const std::vector<std::uint8_t>& img, int x0, int y0, int x, int y, int rows_from) {
  const int c = x - x0, r = y - y0;
  // A hole inside the image yields 0, which stays distinct from the -1 for outside. With the 7 x
  // 10 image at (30, -5), screen pixel (30, 0) has c 0 and r 5, so the colour is 1 + 5 * 7 = 36.
  if (c < 0 || r < 0 || c >= img[0] || r >= img[1] || y < rows_from) return -1;
  return pixel(img, c, r);
}

// The lambdas in the table capture the images by reference, so those images must outlive the
// cases.
struct Case {
  std::string name;
  std::function<void()> draw;
  // The colour wanted at (x, y); -1 keeps the background.
  std::function<int(int x, int y)> want;
};

// Both ends count, so an exclusive right edge is written one lower: x2 = 260 becomes 259 in the
// table.
bool in(int v, int lo, int hi) {
  return v >= lo && v <= hi;
}

TEST(GfxBlit, DrawsAndClearsExactlyTheirPixels) {
  const auto tall = image(7, 10);
  const auto holed = image(12, 6, true);
  // Either size being 0 leaves just the three header bytes, so a blitter that fetched a pixel here
  // would read past the vector.
  const auto flat = image(0, 5), thin = image(5, 0);
  const auto solid = image(4, 4);

  const std::vector<Case> cases = {
      {"putimage width 0", [&] { qv::putimage(10, 10, flat.data()); }, [](int, int) { return -1; }},
      {"putimage height 0", [&] { qv::putimage(10, 10, thin.data()); },
       [](int, int) { return -1; }},
      {"pi2 width 0", [&] { qv::pi2(10, 10, flat.data()); }, [](int, int) { return -1; }},
      {"pi2 height 0", [&] { qv::pi2(10, 10, thin.data()); }, [](int, int) { return -1; }},
      {"putimage at y -5 shows image rows 5..9 on rows 0..4",
       [&] { qv::putimage(30, -5, tall.data()); },
       [&](int x, int y) { return drawn(tall, 30, -5, x, y, 0); }},
      {"putimage at y 195 shows image rows 0..4 on rows 195..199",
       [&] { qv::putimage(313, 195, tall.data()); },
       [&](int x, int y) { return drawn(tall, 313, 195, x, y, 0); }},
      {"putimage writes colour 0", [&] { qv::putimage(100, 50, holed.data()); },
       [&](int x, int y) { return drawn(holed, 100, 50, x, y, 0); }},
      {"pi2 leaves what is under colour 0", [&] { qv::pi2(100, 50, holed.data()); },
       [&](int x, int y) {
         // A hole comes back as 0 and is turned into -1, because pi2 must keep the background
         // there; the putimage case above expects that same 0 to be written.
         const int v = drawn(holed, 100, 50, x, y, 0);
         return v == 0 ? -1 : v;
       }},
      {"pi2 at y -1 starts at image row 2 on screen row 1", [&] { qv::pi2(0, -1, tall.data()); },
       [&](int x, int y) { return drawn(tall, 0, -1, x, y, 1); }},
      {"pi2 never draws screen row 0", [&] { qv::pi2(200, 0, solid.data()); },
       [&](int x, int y) { return drawn(solid, 200, 0, x, y, 1); }},
      {"pi2 at the bottom edge", [&] { qv::pi2(0, 196, solid.data()); },
       [&](int x, int y) { return drawn(solid, 0, 196, x, y, 1); }},
      {"clear 220,70,260,79 is 40 x 10", [] { qv::clear(220, 70, 260, 79); },
       [](int x, int y) { return in(x, 220, 259) && in(y, 70, 79) ? 0 : -1; }},
      {"clear 0,y-2,319,y-1 leaves column 319", [] { qv::clear(0, 98, 319, 99); },
       [](int x, int y) { return in(x, 0, 318) && in(y, 98, 99) ? 0 : -1; }},
      {"clear x,y,x+10,y+10 is 10 columns by 11 rows", [] { qv::clear(40, 20, 50, 30); },
       [](int x, int y) { return in(x, 40, 49) && in(y, 20, 30) ? 0 : -1; }},
      {"clear with x1 = x2 clears nothing", [] { qv::clear(60, 0, 60, 199); },
       [](int, int) { return -1; }},
      {"clear from y -7 to 11 clears rows 0..11", [] { qv::clear(5, -7, 25, 11); },
       [](int x, int y) { return in(x, 5, 24) && in(y, 0, 11) ? 0 : -1; }},
      {"clear of the whole screen", [] { qv::clear(0, 0, 320, 199); }, [](int, int) { return 0; }},
      {"clear at the bottom edge", [] { qv::clear(300, 195, 320, 210); },
       [](int x, int y) { return in(x, 300, 319) && in(y, 195, 199) ? 0 : -1; }},
  };

  qvtest::Pc pc;
  pc.run([&] {
    qv::initvga();
    for (const Case& c : cases) {
      // Refilled for each case, so pixels left by the previous one cannot hide a missing write or
      // look like a stray one.
      std::fill(qv::screen, qv::screen + 64000, kBack);
      c.draw();
      std::vector<std::uint8_t> want(64000);
      for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
          const int w = c.want(x, y);
          // The expectation covers all 64000 pixels, so drawing outside the wanted area fails as
          // surely as a wrong colour inside it.
          want[y * 320 + x] = w < 0 ? kBack : static_cast<std::uint8_t>(w);
        }
      }
      qvtest::expect_screen(c.name, qv::screen, want);
    }
  });
}

}  // namespace
