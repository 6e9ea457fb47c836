// The window's two ways of drawing a frame: the CPU's, into the window's own
// pixels and only where the picture changed, and an SDL renderer's, through
// a texture (and the sharp prescale).
#include <cstring>
#include <utility>

#include "core/render.h"
#include "desktop/crt.h"
#include "desktop/window.h"

namespace host {

namespace {

// Copies a surface into packed RGB, three bytes a pixel with no padding between rows. Pixels are
// read as 32-bit words, so the surface must have that depth, which draw_cpu has already required;
// rows are found by pitch, which counts bytes and may exceed four times the width.
Image read_surface(SDL_Surface* s) {
  Image shot;
  shot.width = s->w;
  shot.height = s->h;
  shot.rgb.resize(static_cast<std::size_t>(s->w) * static_cast<std::size_t>(s->h) * 3);
  for (int y = 0; y < s->h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(
        static_cast<const std::uint8_t*>(s->pixels) + static_cast<std::ptrdiff_t>(y) * s->pitch);
    for (int x = 0; x < s->w; ++x) {
      std::uint8_t* p =
          &shot.rgb[3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(s->w) +
                         static_cast<std::size_t>(x))];
      SDL_GetRGB(row[x], s->format, &p[0], &p[1], &p[2]);
    }
  }
  return shot;
}

}  // namespace

// The DAC in `format`, with the entries that changed marked in recolour_.
Window::Recolour Window::make_palette(const Frame& frame, const SDL_PixelFormat* format,
                                      Uint32 format_id) {
  const bool all = palette_format_ != format_id;
  // On this return recolour_ still holds the marks of an earlier change, so callers must look at
  // the result before they read it.
  if (!all && palette_dac_ == frame.dac) return Recolour::none;
  for (std::size_t i = 0; i < 256; ++i) {
    recolour_[i] = all || std::memcmp(&palette_dac_[3 * i], &frame.dac[3 * i], 3) != 0;
    if (!recolour_[i]) continue;
    const std::uint8_t r = dac8(frame.dac[3 * i]), g = dac8(frame.dac[3 * i + 1]),
                       b = dac8(frame.dac[3 * i + 2]);
    // With no format the entry is packed as opaque ARGB8888, which is what the renderer's textures
    // take.
    palette_[i] = format ? SDL_MapRGB(format, r, g, b)
                         : 0xFF000000u | std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b;
  }
  palette_dac_ = frame.dac;
  palette_format_ = format_id;
  return all ? Recolour::all : Recolour::some;
}

// Whether row y of shown_, `w` pixels wide, uses one of the colours in
// `set`; what the row uses is worked out once after each change.
bool Window::row_uses(int y, int w, const Colours& set) {
  // A row's colours are a set of 256 bits in 64-bit words: colour 200 is bit 8 of word 3, as 200 =
  // 3 * 64 + 8. The set describes shown_, so it must be marked unknown whenever that row of shown_
  // is replaced.
  Used& u = used_[static_cast<std::size_t>(y)];
  if (!u.known) {
    const std::uint8_t* row =
        shown_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    u.colours = {};
    for (int x = 0; x < w; ++x) u.colours[row[x] >> 6] |= std::uint64_t{1} << (row[x] & 63);
    u.known = true;
  }
  for (std::size_t i = 0; i < set.size(); ++i)
    if (u.colours[i] & set[i]) return true;
  return false;
}

// Draws what changed since the last time into the window surface; false
// when there is no 32-bit window surface.
bool Window::draw_cpu(const Frame& frame) {
  SDL_Surface* s = cpu_surface(window_);
  if (!s) return false;
  // Overlays are drawn over a picture drawn whole.
  for (const Overlay& o : layers_) stale_ |= !o.empty();
  int w = 0, h = 0;
  const std::uint8_t* index = screen_indices(frame.screen(), text_, w, h);
  const ViewRect r = fit_picture(s->w, s->h, w, h, integer_scaling_);
  // Kept for the overlays: both painting them and layer_point place them against this rectangle,
  // so it must be set before either.
  picture_ = r;
  const Recolour recoloured = make_palette(frame, s->format, s->format->format);
  // A new border colour is the whole window; other colours, where they are used.
  const bool whole = stale_ || recoloured == Recolour::all ||
                     (recoloured == Recolour::some && border_ && recolour_[0]) ||
                     s->w != surface_w_ || s->h != surface_h_ || w != shown_w_ || h != shown_h_;
  auto* pixels = static_cast<std::uint8_t*>(s->pixels);
  const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  std::vector<ViewRect> rects;
  if (whole) {
    const Uint32 edge = border_ ? palette_[0] : SDL_MapRGB(s->format, 0, 0, 0);
    // Top and bottom bars span the full width, the side bars only the picture's height, so none
    // overlap. A picture 800 wide at x = 100 in a window 1000 wide gets side bars of 100 at x = 0
    // and x = 900; bars without area are skipped.
    const SDL_Rect bars[4] = {{0, 0, s->w, r.y},
                              {0, r.y + r.h, s->w, s->h - r.y - r.h},
                              {0, r.y, r.x, r.h},
                              {r.x + r.w, r.y, s->w - r.x - r.w, r.h}};
    for (const SDL_Rect& bar : bars) {
      if (bar.w > 0 && bar.h > 0) SDL_FillRect(s, &bar, edge);
    }
    // Both maps stay in members because later partial draws scale with them again; they hold as
    // long as the sizes do.
    xmap_ = nearest_map(r.w, w);
    ymap_ = nearest_map(r.h, h);
    scale_indexed(index, w, palette_.data(), xmap_, ymap_, nullptr, pixels, s->pitch, r.x, r.y);
    if (crt_) {
      make_glow(index, w, h);
      crt_apply(pixels, s->pitch, r, xmap_, ymap_, crt_picture_.data(), crt_glow_, w);
    }
    // What the next frame is compared with. The colour sets start unknown and are worked out only
    // for rows that row_uses is asked about.
    shown_.assign(index, index + n);
    used_.assign(static_cast<std::size_t>(h), Used{});
    // Dimming divides the pixels already there, so an overlay painted twice over the same picture
    // would darken it twice. That is why a frame with an overlay is never drawn in part.
    paint_layers_cpu(s);
  } else {
    changed_.assign(static_cast<std::size_t>(h), Span{});
    // The changed colours in the same bit layout as a row's set, so row_uses can compare them a
    // word at a time: colour 70 is bit 6 of word 1.
    Colours recolouring{};
    for (std::size_t i = 0; i < 256 && recoloured != Recolour::none; ++i)
      if (recolour_[i]) recolouring[i >> 6] |= std::uint64_t{1} << (i & 63);
    bool any = false;
    for (int y = 0; y < h; ++y) {
      const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
      Span& c = changed_[static_cast<std::size_t>(y)];
      const bool differs =
          std::memcmp(index + at, shown_.data() + at, static_cast<std::size_t>(w)) != 0;
      if (differs) {
        c = changed_columns(index + at, shown_.data() + at, w);
        used_[static_cast<std::size_t>(y)].known = false;  // shown_ takes the new row below
      }
      // The order of the test matters. A row that differs must not reach row_uses, which would
      // store the colours of the old row as known just before shown_ takes the new one. The
      // columns to redraw are those with a new index together with those whose colour was altered.
      if (recoloured != Recolour::none && (differs || row_uses(y, w, recolouring)))
        c = join(c, columns_using(index + at, w, recolour_.data()));
      any |= !c.empty();
    }
    // Nothing visible changed, for instance when only unused colours were altered. shown_ already
    // equals the new picture, so there is nothing to record or hand over, and seams_.presented is
    // not called.
    if (!any) return true;
    const Changes changes{&changed_, shown_.data(),
                          recoloured != Recolour::none ? recolour_.data() : nullptr};
    rects = scale_indexed(index, w, palette_.data(), xmap_, ymap_, &changes, pixels, s->pitch, r.x,
                          r.y);
    if (crt_) {
      // The scanlines as far as what changed glows, drawn again.
      crt_reach_ = crt_reach(changed_, w);
      // Only the changed columns get new colours, but the glow is worked out again over the wider
      // reach, since a changed pixel also lights its neighbours.
      make_glow(index, w, h, &changed_, &crt_reach_);
      // Handed over with the rows drawn plain, one box where they meet.
      rects = crt_join(std::move(rects), crt_apply(pixels, s->pitch, r, xmap_, ymap_,
                                                   crt_picture_.data(), crt_glow_, w, &crt_reach_));
    }
    // Must come after the scaling above, which is given shown_ as the previous picture through
    // `changes`.
    std::memcpy(shown_.data(), index, n);
  }
  stale_ = false;
  surface_w_ = s->w;
  surface_h_ = s->h;
  shown_w_ = w;
  shown_h_ = h;
  // The whole surface is read even after a partial draw, as the pixels outside the changes still
  // hold the current picture.
  if (seams_.presented) seams_.presented(read_surface(s));
  if (whole) {
    SDL_UpdateWindowSurface(window_);
  } else {
    std::vector<SDL_Rect> update;
    for (const ViewRect& u : rects) update.push_back({u.x, u.y, u.w, u.h});
    SDL_UpdateWindowSurfaceRects(window_, update.data(), static_cast<int>(update.size()));
  }
  return true;
}

// Turns indices into colours with palette_, so make_palette must have run for this frame, then
// computes the glow from them. Null spans mean the whole picture.
void Window::make_glow(const std::uint8_t* index, int w, int h, const std::vector<Span>* changed,
                       const std::vector<Span>* reach) {
  const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  // Partial work is only valid over buffers filled at this size. On the first frame, or after a
  // change of size, the limits are dropped and everything is computed.
  if (crt_picture_.size() != n || crt_glow_.size() != n) changed = reach = nullptr;
  crt_picture_.resize(n);
  for (int y = 0; y < h; ++y) {
    const Span c = changed ? (*changed)[static_cast<std::size_t>(y)] : Span{0, w};
    const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    for (int x = c.first; x < c.end; ++x)
      crt_picture_[at + static_cast<std::size_t>(x)] =
          palette_[index[at + static_cast<std::size_t>(x)]];
  }
  crt_glow(crt_picture_.data(), w, h, crt_glow_, reach);
}

// The scanlines blended over the picture, then its glow added, filtered.
void Window::draw_crt_renderer(const SDL_Rect& dst, int w, int h) {
  // One texel wide and one texel per output row, the texture is stretched across the picture, so
  // it is made again when the output height changes.
  if (!lines_texture_ || lines_h_ != dst.h) {
    if (lines_texture_) SDL_DestroyTexture(lines_texture_);
    lines_texture_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 1, dst.h);
    lines_h_ = dst.h;
    if (lines_texture_) {
      const std::vector<bool> lines = crt_scanlines(nearest_map(dst.h, h));
      std::vector<std::uint32_t> argb(lines.size());
      // Black at alpha 128 of 255 keeps about half of what lies below, so a channel of 200 becomes
      // about 100; other rows are fully transparent.
      for (std::size_t y = 0; y < lines.size(); ++y) argb[y] = lines[y] ? 0x80000000u : 0;
      SDL_UpdateTexture(lines_texture_, nullptr, argb.data(), 4);
      SDL_SetTextureBlendMode(lines_texture_, SDL_BLENDMODE_BLEND);
      SDL_SetTextureScaleMode(lines_texture_, SDL_ScaleModeNearest);
    }
  }
  if (lines_texture_) SDL_RenderCopy(renderer_, lines_texture_, nullptr, &dst);
  if (!glow_texture_) {
    // Sized from source_w_ and source_h_, which draw_renderer has already made equal to w and h.
    // The size check below relies on that, or it would discard and remake the texture without end.
    glow_texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                      SDL_TEXTUREACCESS_STREAMING, source_w_, source_h_);
    if (!glow_texture_) return;
    SDL_SetTextureBlendMode(glow_texture_, SDL_BLENDMODE_ADD);
    SDL_SetTextureScaleMode(glow_texture_, SDL_ScaleModeLinear);
  }
  int tw = 0, th = 0;
  SDL_QueryTexture(glow_texture_, nullptr, nullptr, &tw, &th);
  if (tw != w || th != h) {
    SDL_DestroyTexture(glow_texture_);
    glow_texture_ = nullptr;
    draw_crt_renderer(dst, w, h);
    return;
  }
  // SDL's additive blend multiplies the colour by its alpha first, so glow with zero alpha would
  // add nothing.
  for (std::uint32_t& g : crt_glow_) g |= 0xFF000000u;  // added whole: no alpha of its own
  SDL_UpdateTexture(glow_texture_, nullptr, crt_glow_.data(), w * 4);
  SDL_RenderCopy(renderer_, glow_texture_, nullptr, &dst);
}

// Redraws everything each frame: picture, scanlines and glow, overlays, then present. Each layer
// blends over the ones before, so the order is fixed.
void Window::draw_renderer(const Frame& frame) {
  int w = 0, h = 0;
  const std::uint8_t* index = screen_indices(frame.screen(), text_, w, h);
  if (!source_ || w != source_w_ || h != source_h_) {
    if (source_) SDL_DestroyTexture(source_);
    source_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!source_) return;
    SDL_SetTextureScaleMode(source_, SDL_ScaleModeNearest);
    source_w_ = w;
    source_h_ = h;
  }
  make_palette(frame, nullptr, SDL_PIXELFORMAT_ARGB8888);
  void* texels = nullptr;
  int pitch = 0;
  // A locked texture is write-only and need not hold its old pixels, so every texel is written.
  if (SDL_LockTexture(source_, nullptr, &texels, &pitch) == 0) {
    for (int y = 0; y < h; ++y) {
      auto* out = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(texels) +
                                                   static_cast<std::ptrdiff_t>(y) * pitch);
      const std::uint8_t* in = index + static_cast<std::ptrdiff_t>(y) * w;
      for (int x = 0; x < w; ++x) out[x] = palette_[in[x]];
    }
    SDL_UnlockTexture(source_);
  }

  int out_w = 0, out_h = 0;
  SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
  const ViewRect r = fit_picture(out_w, out_h, w, h, integer_scaling_);
  picture_ = r;
  const SDL_Rect dst{r.x, r.y, r.w, r.h};
  SDL_Texture* shown_texture = source_;
  // At 960x600 a 320x200 picture scales by exactly 3 and is drawn straight from source_; at
  // 1000x600 the width leaves a remainder of 40 and the prescale is used.
  if (sharp_scaling_ && (r.w % w != 0 || r.h % h != 0)) {
    // Sharp scaling: nearest up to a whole multiple, then filtered down, so
    // only the seams between source pixels are blended.
    const ViewRect m = prescale_size(w, h, r);
    if (!sharp_ || m.w != sharp_w_ || m.h != sharp_h_) {
      if (sharp_) SDL_DestroyTexture(sharp_);
      sharp_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, m.w,
                                 m.h);
      sharp_w_ = m.w;
      sharp_h_ = m.h;
      if (sharp_) SDL_SetTextureScaleMode(sharp_, SDL_ScaleModeLinear);
    }
    // If the target cannot be made or set, shown_texture stays source_ and the picture is scaled
    // by nearest instead.
    if (sharp_ && SDL_SetRenderTarget(renderer_, sharp_) == 0) {
      SDL_RenderCopy(renderer_, source_, nullptr, nullptr);
      shown_texture = sharp_;
    }
    // Back to the window, or the clear and all drawing below would land in sharp_.
    SDL_SetRenderTarget(renderer_, nullptr);
  }
  const std::uint32_t edge = border_ ? palette_[0] : 0;  // ARGB
  SDL_SetRenderDrawColor(renderer_, edge >> 16 & 0xFF, edge >> 8 & 0xFF, edge & 0xFF, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, shown_texture, nullptr, &dst);
  if (crt_) {
    make_glow(index, w, h);
    draw_crt_renderer(dst, w, h);
  }
  paint_layers_renderer();
  // Read before presenting, since SDL leaves the back buffer undefined afterwards. If the read
  // fails, the frame is still shown but not reported.
  if (seams_.presented) {
    Image shot;
    shot.width = out_w;
    shot.height = out_h;
    shot.rgb.resize(static_cast<std::size_t>(out_w) * static_cast<std::size_t>(out_h) * 3);
    if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, shot.rgb.data(),
                             out_w * 3) == 0) {
      seams_.presented(shot);
    }
  }
  SDL_RenderPresent(renderer_);
}

}  // namespace host
