// The CRT look: scanlines between the picture's rows, lit by a slight glow
// spread from its own pixels, worked out at the picture's size (320 x 200)
// and drawn as it is scaled. Pixels are 32 bits, 8 to a channel in
// any order.
#pragma once

#include <cstdint>
#include <vector>

#include "desktop/view.h"

namespace host {

// The glow of a w x h picture: each pixel a quarter of the mean of the 3 x 3
// pixels around it (the picture's edge repeated). With `rows` (by picture
// row), only those columns of `glow`, already w x h, are worked out again.
void crt_glow(const std::uint32_t* picture, int w, int h, std::vector<std::uint32_t>& glow,
              const std::vector<Span>* rows = nullptr);

// What must be drawn again, with the look, when `changed` (by picture row)
// changed: each run widened by a pixel on every side, as far as it glows.
std::vector<Span> crt_reach(const std::vector<Span>& changed, int w);

// For each output row of ymap (nearest_map of the rows), whether it is a
// scanline: the last of the rows that show one picture row, when there are
// two or more of them.
std::vector<bool> crt_scanlines(const std::vector<int>& ymap);

// A scanline row's pixel dimmed to half.
inline std::uint32_t crt_dim(std::uint32_t p) {
  return (p >> 1) & 0x7F7F7F7Fu;
}
// p and g added channel by channel, each at most 255.
inline std::uint32_t crt_add(std::uint32_t p, std::uint32_t g) {
  std::uint32_t lo = (p & 0x00FF00FFu) + (g & 0x00FF00FFu);
  std::uint32_t hi = ((p >> 8) & 0x00FF00FFu) + ((g >> 8) & 0x00FF00FFu);
  lo |= ((lo >> 8) & 0x00010001u) * 0xFF;
  hi |= ((hi >> 8) & 0x00010001u) * 0xFF;
  return (lo & 0x00FF00FFu) | (hi & 0x00FF00FFu) << 8;
}

// Draws the scanlines of the w-pixel-wide `picture` shown at r in the
// 32-bit pixels at `dst` (`pitch` bytes a row) through xmap and ymap: each
// the picture's row dimmed to half with its glow added (the other rows are
// the picture's own). All of them, or with `rows` (by picture row) only
// their pixels of those columns. Returns the boxes drawn in `dst`, in order
// down it: one for each run of picture rows drawn, from its first scanline
// to its last.
std::vector<ViewRect> crt_apply(std::uint8_t* dst, int pitch, const ViewRect& r,
                                const std::vector<int>& xmap, const std::vector<int>& ymap,
                                const std::uint32_t* picture,
                                const std::vector<std::uint32_t>& glow, int w,
                                const std::vector<Span>* rows = nullptr);

// `boxes` and `more` as one list in order down the window, those that share
// or touch a row joined into the box around them both.
std::vector<ViewRect> crt_join(std::vector<ViewRect> boxes, const std::vector<ViewRect>& more);

}  // namespace host
