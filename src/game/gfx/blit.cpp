// Sprite images and block drawing into the frame buffer.
#include "gfx/blit.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "gfx/gfx.h"

namespace qv {

namespace {

constexpr int kWidth = 320, kHeight = 200;
constexpr std::array<std::uint8_t, kWidth> kZeros{};

// Columns x .. x + w - 1 cut to the screen: the first column and the count.
struct Span {
  int x, skip, w;
};
// For x = -5 and w = 20 this gives x = 0, skip = 5 and w = 15. A span wholly off the screen gets w
// = 0, which callers must test before using x.
Span columns(int x, int w) {
  const int from = std::max(x, 0), to = std::min(x + w, kWidth);
  return {from, from - x, std::max(to - from, 0)};
}

}  // namespace

// Opaque copy: zero pixels overwrite the screen too, unlike in pi2.
void putimage(std::int16_t x, std::int16_t y, const std::uint8_t* image) {
  const int w = image[0], h = image[1];
  const Span s = columns(x, w);
  const std::uint8_t* src = image + 3;
  // src moves on in the loop header, so that a row skipped by continue still uses up its pixels.
  for (int r = 0; r < h; ++r, src += w) {
    const int line = y + r;
    if (line < 0 || line >= kHeight || s.w == 0) continue;
    std::memcpy(screen + line * kWidth + s.x, src + s.skip, static_cast<std::size_t>(s.w));
  }
}

void pi2(std::int16_t x, std::int16_t y, const std::uint8_t* image) {
  const int w = image[0], h = image[1];
  const std::uint8_t* src = image + 3;
  for (int r = 0; r < h; ++r) {
    const int line = y + r;
    if (line <= 0 || line >= kHeight) {
      src += w;
      continue;
    }
    std::uint8_t* dst = screen + rows[static_cast<std::size_t>(line)];
    for (int c = 0; c < w; ++c, ++src) {
      const int col = x + c;
      // Colour 0 is transparent here, so the pixels are tested singly instead of copied by row;
      // src advances for clipped columns as well.
      if (*src && col >= 0 && col < kWidth) dst[col] = *src;
    }
  }
}

// x2 is exclusive but y2 is inclusive: clear(220, 70, 260, 79) blanks 40 columns and 10 rows. With
// y2 below y1 nothing is drawn.
void clear(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2) {
  const int height = y2 - y1;
  const Span s = columns(x1, x2 - x1);
  for (int i = 0; i <= height; ++i) {
    const int line = y1 + i;
    if (line < 0 || line >= kHeight || s.w == 0) continue;
    std::memcpy(screen + line * kWidth + s.x, kZeros.data(), static_cast<std::size_t>(s.w));
  }
}

}  // namespace qv
