/*
 * Turns the screen into DAC indices, compares them with the last picture handed over and sends the
 * page RGBA pixels with the band of rows that changed. show stores the new size, DAC and indices
 * before calling make_colours and present, which read only those members. repeat sends the whole
 * picture again from the same state.
 */
#include "web/web_view.h"

#include <emscripten.h>

#include <cstring>

#include "core/render.h"

// clang-format off
EM_JS(void, qv_js_present, (const void* rgba, int w, int h, int y0, int y1, int border), {
  QV.present(HEAPU8.subarray(rgba, rgba + w * h * 4), w, h, y0, y1, border);
});
// clang-format on

namespace host {

bool WebView::show(const emu::Screen& screen) {
  int w = 0, h = 0;
  const std::uint8_t* index = screen_indices(screen, text_, w, h);
  const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  const bool same_shape = w == width_ && h == height_;
  const bool same_dac = std::memcmp(dac_.data(), screen.dac, dac_.size()) == 0;
  // The rows that changed: the page redraws only those.
  int y0 = 0, y1 = h;
  // A new DAC or size can alter any pixel, so only when both match is the band narrowed.
  if (same_shape && same_dac) {
    const auto row = [&](int y) {
      const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
      return std::memcmp(indices_.data() + at, index + at, static_cast<std::size_t>(w)) != 0;
    };
    while (y0 < h && !row(y0)) ++y0;
    // Past this point row y0 is known to differ, which stops the upward scan from the bottom. If
    // rows 40 and 55 differ, the band is 40 to 56, end excluded.
    if (y0 == h) return false;
    while (!row(y1 - 1)) --y1;
  }
  width_ = w;
  height_ = h;
  std::memcpy(dac_.data(), screen.dac, dac_.size());
  indices_.assign(index, index + n);
  if (!same_dac || !same_shape) {
    make_colours();
    rgba_.resize(n);
  }
  present(y0, y1);
  return true;
}

void WebView::repeat() {
  if (width_ != 0) present(0, height_);
}

void WebView::make_colours() {
  // Little-endian RGBA, as the canvas's ImageData lays it out.
  for (std::size_t i = 0; i < 256; ++i) {
    // Red goes in the low byte: components 0x11, 0x22, 0x33 make 0xFF332211, stored as 11 22 33
    // FF.
    colour_[i] = 0xFF000000u | static_cast<std::uint32_t>(dac8(dac_[3 * i + 2])) << 16 |
                 static_cast<std::uint32_t>(dac8(dac_[3 * i + 1])) << 8 | dac8(dac_[3 * i]);
  }
}

void WebView::present(int y0, int y1) {
  const std::size_t from = static_cast<std::size_t>(y0) * static_cast<std::size_t>(width_);
  const std::size_t to = static_cast<std::size_t>(y1) * static_cast<std::size_t>(width_);
  for (std::size_t i = from; i < to; ++i) rgba_[i] = colour_[indices_[i]];
  // The border is packed the other way round, with red in the high byte.
  const int border = dac8(dac_[0]) << 16 | dac8(dac_[1]) << 8 | dac8(dac_[2]);
  qv_js_present(rgba_.data(), width_, height_, y0, y1, border);
}

}  // namespace host
