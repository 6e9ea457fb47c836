#include "desktop/window.h"

#include <algorithm>

#include "core/report.h"
#include "desktop/icon.h"

namespace host {

namespace {

// True when the renderer rasterises on the CPU: SDL's own software renderer,
// or OpenGL through a software driver (llvmpipe, softpipe, swrast).
bool drawn_by_cpu(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0) return true;
  if (info.flags & SDL_RENDERER_SOFTWARE) return true;
  const std::string name = info.name ? info.name : "";
  if (name.rfind("opengl", 0) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned int);
  auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* text = get ? get(0x1F01) : nullptr;  // GL_RENDERER
  return text && software_gl(reinterpret_cast<const char*>(text));
}

}  // namespace

SDL_Surface* Window::cpu_surface(SDL_Window* window) {
  SDL_Surface* s = SDL_GetWindowSurface(window);
  return s && s->format->BytesPerPixel == 4 ? s : nullptr;
}

Window::~Window() {
  drop_textures();
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
}

bool Window::make_window(const Options& o, int x, int y, int w, int h) {
  // Shown once the way of drawing is settled: a GL renderer may replace the window.
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
  if (o.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow("Quorvane", x, y, w, h, flags);
  if (!window_) return false;
  SDL_SetWindowMinimumSize(window_, 320, 240);
  set_window_icon(window_);
  return true;
}

bool Window::open(const Options& o, const Settings& player) {
  integer_scaling_ = o.integer_scaling;
  border_ = !o.no_border;
  crt_ = o.crt;
  SDL_Rect usable{0, 0, 1280, 960};
  SDL_GetDisplayUsableBounds(0, &usable);
  int w = 0, h = 0;
  if (window_size(o.scale, usable.w, usable.h, w, h))
    report("--scale %d does not fit the screen's %d x %d: the window is %d x %d", o.scale, usable.w,
           usable.h, w, h);
  int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
  if (player.width >= 320 && player.height >= 240) {
    w = std::min(player.width, usable.w);
    h = std::min(player.height, usable.h);
    // The remembered place, where it is still on a screen.
    if (player.x && player.y) {
      for (int d = 0; d < SDL_GetNumVideoDisplays(); ++d) {
        SDL_Rect b{};
        if (SDL_GetDisplayUsableBounds(d, &b) == 0 && *player.x >= b.x && *player.y >= b.y &&
            *player.x + 64 <= b.x + b.w && *player.y + 64 <= b.y + b.h) {
          x = *player.x;
          y = *player.y;
        }
      }
    }
  }
  windowed_w_ = w;
  windowed_h_ = h;
  if (!make_window(o, x, y, w, h)) return false;
  // Sharp scaling asked for needs a GPU renderer's render targets.
  const Drawing how =
      seams_.sharp_scaling == 1
          ? Drawing::gpu
          : choose_drawing(o.renderer, SDL_GetHint(SDL_HINT_RENDER_DRIVER),
                           seams_.gpu_device >= 0 ? seams_.gpu_device == 1 : gpu_device_present());
  if (how != Drawing::cpu) {
    renderer_ =
        SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (renderer_ && how == Drawing::gpu_probe && drawn_by_cpu(renderer_)) {
      // GL through a software rasteriser: dearer than drawing ourselves.
      SDL_DestroyRenderer(renderer_);
      renderer_ = nullptr;
      SDL_DestroyWindow(window_);
      window_ = nullptr;
      if (!make_window(o, x, y, w, h)) return false;
    }
  }
  if (!renderer_) {
    // The window's own pixels, with no GL renderer behind them (SDL would
    // otherwise probe GL for them).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Surface* s = cpu_surface(window_)) {
      drawing_ = "cpu";
      SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
    } else {
      renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
      if (!renderer_) return false;
    }
  }
  if (renderer_) {
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer_, &info);
    drawing_ = info.name ? info.name : "";
    // The sharp prescale costs a second full-window pass: worth it on a
    // GPU, too dear when the pixels are drawn by the CPU.
    sharp_scaling_ =
        SDL_RenderTargetSupported(renderer_) == SDL_TRUE &&
        (seams_.sharp_scaling >= 0 ? seams_.sharp_scaling == 1 : !drawn_by_cpu(renderer_));
  }
  SDL_ShowWindow(window_);
  if (renderer_) {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderPresent(renderer_);
  } else {
    SDL_UpdateWindowSurface(window_);
  }
  if (seams_.drawing) seams_.drawing(drawing_);
  return true;
}

void Window::drop_textures() {
  if (source_) SDL_DestroyTexture(source_);
  if (sharp_) SDL_DestroyTexture(sharp_);
  for (SDL_Texture*& t : layer_textures_) {
    if (t) SDL_DestroyTexture(t);
    t = nullptr;
  }
  if (glow_texture_) SDL_DestroyTexture(glow_texture_);
  if (lines_texture_) SDL_DestroyTexture(lines_texture_);
  source_ = sharp_ = glow_texture_ = lines_texture_ = nullptr;
  source_w_ = source_h_ = sharp_w_ = sharp_h_ = lines_h_ = 0;
}

void Window::toggle_fullscreen() {
  if (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) {
    SDL_SetWindowFullscreen(window_, 0);
    // Not every X server restores the size by itself (none without a window manager).
    if (windowed_w_ > 0) SDL_SetWindowSize(window_, windowed_w_, windowed_h_);
  } else {
    SDL_GetWindowSize(window_, &windowed_w_, &windowed_h_);
    SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
  }
  invalidate();
}

bool Window::fullscreen() const {
  return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
}

void Window::remember(Settings& player) const {
  player.fullscreen = fullscreen();
  if (player.fullscreen) {
    player.width = windowed_w_;
    player.height = windowed_h_;
    return;  // the place as a window is not known while fullscreen
  }
  SDL_GetWindowSize(window_, &player.width, &player.height);
  int x = 0, y = 0;
  SDL_GetWindowPosition(window_, &x, &y);
  // The place is the frame's, where a window manager puts a new window's
  // frame: the inside's place would move the window by the frame each start.
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) == 0) {
    x -= left;
    y -= top;
  }
  player.x = x;
  player.y = y;
}

void Window::draw(const Frame& frame) {
  if (!renderer_ && !draw_cpu(frame)) {
    // The window's pixels went away or changed their form: SDL's own renderer takes over.
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    drawing_ = "software";
  }
  if (renderer_) draw_renderer(frame);
}

}  // namespace host
