#include "web/web_view.h"

#include <emscripten.h>

#include <cstring>

#include "core/render.h"

// clang-format off
EM_JS(void, qv_js_present, (const void* rgba, int w, int h, int border), {
  QV.present(HEAPU8.subarray(rgba, rgba + w * h * 4), w, h, border);
});
// clang-format on

namespace host {

bool WebView::show(const emu::Screen& screen) {
  int w = 0, h = 0;
  const std::uint8_t* index = screen_indices(screen, text_, w, h);
  const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  if (w == width_ && h == height_ && std::memcmp(dac_.data(), screen.dac, dac_.size()) == 0 &&
      std::memcmp(indices_.data(), index, n) == 0) {
    return false;
  }
  width_ = w;
  height_ = h;
  std::memcpy(dac_.data(), screen.dac, dac_.size());
  indices_.assign(index, index + n);
  present();
  return true;
}

void WebView::repeat() {
  if (width_ != 0) present();
}

void WebView::present() {
  // Little-endian RGBA, as the canvas's ImageData lays it out.
  std::array<std::uint32_t, 256> colour;
  for (std::size_t i = 0; i < 256; ++i) {
    colour[i] = 0xFF000000u | static_cast<std::uint32_t>(dac8(dac_[3 * i + 2])) << 16 |
                static_cast<std::uint32_t>(dac8(dac_[3 * i + 1])) << 8 | dac8(dac_[3 * i]);
  }
  rgba_.resize(indices_.size());
  for (std::size_t i = 0; i < indices_.size(); ++i) rgba_[i] = colour[indices_[i]];
  const int border = dac8(dac_[0]) << 16 | dac8(dac_[1]) << 8 | dac8(dac_[2]);
  qv_js_present(rgba_.data(), width_, height_, border);
}

}  // namespace host
