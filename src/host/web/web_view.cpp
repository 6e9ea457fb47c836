/*
 * Turns the emulated screen into RGBA pixels and hands the page just the band of rows that
 * changed. show() compares the screen's indices and DAC with the copies kept from the last
 * hand-over, then updates those copies, converts and presents. differs() makes the same comparison
 * but leaves the copies alone, so a later show() still finds the change.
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
  const std::size_t row_bytes = static_cast<std::size_t>(w);
  const bool same_shape = w == width_ && h == height_;
  const bool same_dac = std::memcmp(dac_.data(), screen.dac, dac_.size()) == 0;
  // A DAC change recolours pixels whose indices stay the same, which the row comparison below
  // would miss, so everything is converted again.
  if (!same_shape || !same_dac) {
    width_ = w;
    height_ = h;
    std::memcpy(dac_.data(), screen.dac, dac_.size());
    indices_.assign(index, index + n);
    make_colours();
    rgba_.resize(n);
    convert(0, h);
    present(0, h);
    return true;
  }
  // The rows that changed: only those are kept and converted, and the page
  // redraws the band from the first to the last.
  int y0 = -1, y1 = 0;
  for (int y = 0; y < h; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * row_bytes;
    if (std::memcmp(indices_.data() + at, index + at, row_bytes) == 0) continue;
    std::memcpy(indices_.data() + at, index + at, row_bytes);
    convert(y, y + 1);
    if (y0 < 0) y0 = y;
    // One past the last changed row: changes in rows 10 and 50 present 10 to 51, the rows between
    // still valid in rgba_.
    y1 = y + 1;
  }
  if (y0 < 0) return false;
  present(y0, y1);
  return true;
}

bool WebView::differs(const emu::Screen& screen) {
  int w = 0, h = 0;
  const std::uint8_t* index = screen_indices(screen, text_, w, h);
  // The size tests must come first: they stop the last memcmp from reading past indices_ when the
  // new screen is larger.
  return w != width_ || h != height_ || std::memcmp(dac_.data(), screen.dac, dac_.size()) != 0 ||
         std::memcmp(indices_.data(), index,
                     static_cast<std::size_t>(w) * static_cast<std::size_t>(h)) != 0;
}

void WebView::repeat() {
  if (width_ != 0) present(0, height_);
}

void WebView::make_colours() {
  // Little-endian RGBA, as the canvas's ImageData lays it out.
  for (std::size_t i = 0; i < 256; ++i) {
    // Red goes in the lowest byte: 0x12, 0x34, 0x56 from dac8 become 0xFF563412.
    colour_[i] = 0xFF000000u | static_cast<std::uint32_t>(dac8(dac_[3 * i + 2])) << 16 |
                 static_cast<std::uint32_t>(dac8(dac_[3 * i + 1])) << 8 | dac8(dac_[3 * i]);
  }
}

void WebView::convert(int y0, int y1) {
  const std::size_t from = static_cast<std::size_t>(y0) * static_cast<std::size_t>(width_);
  const std::size_t to = static_cast<std::size_t>(y1) * static_cast<std::size_t>(width_);
  for (std::size_t i = from; i < to; ++i) rgba_[i] = colour_[indices_[i]];
}

void WebView::present(int y0, int y1) {
  // Red is the high byte here, the reverse of colour_.
  const int border = dac8(dac_[0]) << 16 | dac8(dac_[1]) << 8 | dac8(dac_[2]);
  qv_js_present(rgba_.data(), width_, height_, y0, y1, border);
}

}  // namespace host
