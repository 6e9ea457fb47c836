// The window and what is drawn in it: by the CPU straight into the window's
// own pixels, or through an SDL renderer (a GPU's; SDL's software renderer
// where the window's pixels are not 32 bits).
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/options.h"
#include "core/overlay.h"
#include "core/settings.h"
#include "desktop/frame.h"
#include "desktop/seams.h"
#include "desktop/view.h"

namespace host {

class Window {
 public:
  explicit Window(const Seams& seams) : seams_(seams) {}
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Makes the window, settles how it is drawn and shows it black; false
  // (SDL_GetError tells) when it cannot be made. Its size and place are the
  // remembered ones of `player` when it has them and they fit.
  bool open(const Options& options, const Settings& player = {});
  SDL_Window* sdl_window() const { return window_; }
  // The window as it is now, for the next start: size (as a window, also
  // while fullscreen), place and whether it is fullscreen.
  void remember(Settings& player) const;
  bool fullscreen() const;

  // What the host shows over the picture, never in the frame buffer: a
  // notice at the top, the menu in the middle, the key picker at the
  // bottom, and the keys card in the middle over them all.
  enum Layer { kNotice, kPause, kPicker, kCard, kLayers };
  void set_layer(Layer layer, Overlay overlay);
  bool has_layer(Layer layer) const { return !layers_[layer].empty(); }
  // The point (x, y) of the window (in SDL's window coordinates) as a pixel
  // of the layer's overlay, where it was last drawn; false off it.
  bool layer_point(Layer layer, int x, int y, int& ox, int& oy) const;
  // The scale overlays are drawn at for the picture as last drawn.
  int overlay_scale() const { return host::overlay_scale(picture_.h); }
  // Whether an overlay fits inside the picture as last drawn, and that
  // picture's height.
  bool fits(const Overlay& o) const { return o.w <= picture_.w && o.h <= picture_.h; }
  int picture_height() const { return picture_.h; }

  // Draws the frame, only what changed where the CPU draws.
  void draw(const Frame& frame);
  // The window must be drawn whole next time (shown, exposed, resized).
  void invalidate() { stale_ = true; }
  // The renderer lost its textures.
  void drop_textures();
  void toggle_fullscreen();
  // Scanlines and a slight glow over the picture.
  bool crt() const { return crt_; }
  void set_crt(bool on) {
    crt_ = on;
    invalidate();
  }

 private:
  bool make_window(const Options& o, int x, int y, int w, int h);
  void paint_layers_cpu(SDL_Surface* s);
  void paint_layers_renderer();
  // The window's own pixels when they are 32 bits, with no GL behind them.
  static SDL_Surface* cpu_surface(SDL_Window* window);
  enum class Recolour { none, some, all };
  Recolour make_palette(const Frame& frame, const SDL_PixelFormat* format, Uint32 format_id);
  bool draw_cpu(const Frame& frame);
  using Colours = std::array<std::uint64_t, 4>;  // a set of palette entries
  bool row_uses(int y, int w, const Colours& set);
  void draw_renderer(const Frame& frame);
  // The CRT look's glow of the picture (w x h indices) through palette_.
  // With `changed` and `reach` (by picture row), only the pixels that
  // changed taken and the glow as far as they reach worked out again.
  void make_glow(const std::uint8_t* index, int w, int h,
                 const std::vector<Span>* changed = nullptr,
                 const std::vector<Span>* reach = nullptr);
  void draw_crt_renderer(const SDL_Rect& dst, int w, int h);

  const Seams& seams_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;  // null: the CPU draws into the window surface
  SDL_Texture* source_ = nullptr;     // the picture at its own size
  SDL_Texture* sharp_ = nullptr;      // whole-multiple prescale, filtered down to the window
  int source_w_ = 0, source_h_ = 0, sharp_w_ = 0, sharp_h_ = 0;
  SDL_Texture* glow_texture_ = nullptr;   // the CRT look's glow, at the picture's size
  SDL_Texture* lines_texture_ = nullptr;  // its scanlines, one pixel wide
  int lines_h_ = 0;
  std::vector<std::uint32_t> crt_picture_, crt_glow_;
  std::vector<Span> crt_reach_;
  bool sharp_scaling_ = false;
  int windowed_w_ = 0, windowed_h_ = 0;  // the size to come back to from fullscreen
  bool integer_scaling_ = false;
  bool border_ = true;
  bool crt_ = false;
  std::string drawing_;  // "cpu" or the SDL render driver

  std::vector<std::uint8_t> text_;               // text mode as DAC indices
  std::array<std::uint32_t, 256> palette_{};     // the DAC in the pixels' format
  std::array<std::uint8_t, 768> palette_dac_{};  // the DAC it was made from
  Uint32 palette_format_ = SDL_PIXELFORMAT_UNKNOWN;
  std::array<bool, 256> recolour_{};  // the entries changed by the latest make_palette

  // What the CPU drew last, to redraw only the rows that change.
  std::vector<std::uint8_t> shown_;  // the picture's indices
  int shown_w_ = 0, shown_h_ = 0, surface_w_ = 0, surface_h_ = 0;
  bool stale_ = true;  // the whole window wants drawing
  std::vector<int> xmap_, ymap_;
  std::vector<Span> changed_;  // by source row

  ViewRect picture_;  // where the picture was drawn last
  std::array<Overlay, kLayers> layers_;
  std::array<SDL_Texture*, kLayers> layer_textures_{};  // for the renderer, made on demand
  struct Used {
    bool known = false;
    Colours colours{};
  };
  std::vector<Used> used_;  // by source row: the colours shown_ uses there
};

}  // namespace host
