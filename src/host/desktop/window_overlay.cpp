// The host's overlays drawn over the picture: into the window's pixels by
// the CPU, or as blended textures by a renderer.
#include "desktop/window.h"

namespace host {

namespace {

// Indexed by layer. Two layers share the middle; the painting loops go upward, so the higher one
// covers the lower.
const char* const kWhere[Window::kLayers] = {"top", "middle", "bottom", "middle"};

// The colours of the pixel classes (kDim darkens instead).
constexpr std::uint8_t kInkRgb[3] = {255, 255, 255};
constexpr std::uint8_t kMarkRgb[3] = {40, 80, 200};

}  // namespace

// The layer's texture was built from the old overlay, so it is dropped here and made again at the
// next renderer paint. draw_cpu itself only notices overlays that are not empty, so taking one
// away relies on invalidate().
void Window::set_layer(Layer layer, Overlay overlay) {
  layers_[layer] = std::move(overlay);
  if (layer_textures_[layer]) SDL_DestroyTexture(layer_textures_[layer]);
  layer_textures_[layer] = nullptr;
  invalidate();
}

// Uses the same placement as the painting, against picture_ from the last frame drawn. ox and oy
// are also written when the point falls outside, and left alone when there is no overlay or
// window.
bool Window::layer_point(Layer layer, int x, int y, int& ox, int& oy) const {
  const Overlay& o = layers_[layer];
  if (o.empty() || !window_) return false;
  // Window coordinates to the pixels drawn (they differ on a high-DPI screen).
  int ww = 0, wh = 0, pw = 0, ph = 0;
  SDL_GetWindowSize(window_, &ww, &wh);
  if (renderer_) {
    SDL_GetRendererOutputSize(renderer_, &pw, &ph);
  } else {
    SDL_GetWindowSizeInPixels(window_, &pw, &ph);
  }
  if (ww > 0 && wh > 0) {
    // Multiplied before dividing to keep precision: in a window 800 wide drawn with 1600 pixels, x
    // = 100 becomes 200.
    x = x * pw / ww;
    y = y * ph / wh;
  }
  int x0 = 0, y0 = 0;
  place(o, kWhere[layer], picture_.x, picture_.y, picture_.w, picture_.h, x0, y0);
  ox = x - x0;
  oy = y - y0;
  return ox >= 0 && oy >= 0 && ox < o.w && oy < o.h;
}

void Window::paint_layers_cpu(SDL_Surface* s) {
  const Uint32 ink = SDL_MapRGB(s->format, kInkRgb[0], kInkRgb[1], kInkRgb[2]);
  const Uint32 mark = SDL_MapRGB(s->format, kMarkRgb[0], kMarkRgb[1], kMarkRgb[2]);
  for (int l = 0; l < kLayers; ++l) {
    const Overlay& o = layers_[l];
    if (o.empty()) continue;
    int x0 = 0, y0 = 0;
    place(o, kWhere[l], picture_.x, picture_.y, picture_.w, picture_.h, x0, y0);
    // Clips to the surface: with y0 = -5 the first row painted is row 5 of the overlay. Columns
    // are clipped the same way, so no write leaves the pixels.
    for (int y = std::max(0, -y0); y < o.h && y0 + y < s->h; ++y) {
      auto* row = reinterpret_cast<Uint32*>(static_cast<std::uint8_t*>(s->pixels) +
                                            static_cast<std::ptrdiff_t>(y0 + y) * s->pitch);
      for (int x = std::max(0, -x0); x < o.w && x0 + x < s->w; ++x) {
        Uint32& p = row[x0 + x];
        switch (o.px[static_cast<std::size_t>(y * o.w + x)]) {
          case kDim:
            // The shift moves the low two bits of each channel into the one below, and the mask
            // clears them: 200 becomes 50.
            p = (p >> 2) & 0x3F3F3F3Fu;  // each 8-bit channel a quarter, whatever their order
            break;
          case kInk:
            p = ink;
            break;
          case kMark:
            p = mark;
            break;
          default:
            break;
        }
      }
    }
  }
}

void Window::paint_layers_renderer() {
  for (int l = 0; l < kLayers; ++l) {
    const Overlay& o = layers_[l];
    if (o.empty()) continue;
    // A reference, so the new texture stays in its slot for later frames; if creation fails the
    // slot stays null and the next frame tries again.
    SDL_Texture*& t = layer_textures_[l];
    if (!t) {
      t = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, o.w,
                            o.h);
      if (!t) continue;
      SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
      std::vector<std::uint32_t> argb(o.px.size());
      for (std::size_t i = 0; i < o.px.size(); ++i) {
        switch (o.px[i]) {
          case kDim:
            // Black at alpha 192 of 255 leaves about a quarter, 200 becoming about 49, to match
            // the CPU's dimming.
            argb[i] = 0xC0000000u;
            break;
          case kInk:
            argb[i] = 0xFF000000u | kInkRgb[0] << 16 | kInkRgb[1] << 8 | kInkRgb[2];
            break;
          case kMark:
            argb[i] = 0xFF000000u | kMarkRgb[0] << 16 | kMarkRgb[1] << 8 | kMarkRgb[2];
            break;
          default:
            argb[i] = 0;
        }
      }
      SDL_UpdateTexture(t, nullptr, argb.data(), o.w * 4);
    }
    int x = 0, y = 0;
    place(o, kWhere[l], picture_.x, picture_.y, picture_.w, picture_.h, x, y);
    const SDL_Rect dst{x, y, o.w, o.h};
    SDL_RenderCopy(renderer_, t, nullptr, &dst);
  }
}

}  // namespace host
