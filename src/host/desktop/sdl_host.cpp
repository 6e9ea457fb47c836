#include "desktop/sdl_host.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "core/audio_sync.h"
#include "core/opl_render.h"
#include "core/render.h"
#include "desktop/sdl_icon.h"
#include "desktop/sdl_input.h"
#include "desktop/sdl_view.h"
#include "machine.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace host {
namespace {

// The desktop's libraries (D-Bus, X, the GL driver) keep allocations for the
// life of the process; the leak checker ignores what the event thread makes.
// The PC's thread, where the program runs, stays checked.
struct LibraryAllocations {
#if defined(__SANITIZE_ADDRESS__)
  LibraryAllocations() {
    __lsan_disable();
  }
  ~LibraryAllocations() {
    __lsan_enable();
  }
#endif
};

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

// Sound is rendered one device buffer and this much behind the PC's clock:
// every write of the span a callback renders is queued before it begins,
// with room for the lag the renderer is let drift (3 ms) and more.
constexpr std::uint64_t kAudioMarginUs = 6000;
constexpr auto kClosingShown = std::chrono::milliseconds(1500);
// The event thread looks for a new picture this long after each retrace;
// one published later than this less the margin wakes it.
constexpr std::uint64_t kLookAfterUs = 2000;
constexpr std::uint64_t kLookMarginUs = 500;
constexpr int kIdleLooks = 8;  // looks that find nothing before the looking stops

// What the display showed at its latest retrace or mode set.
struct Frame {
  emu::VideoMode mode = emu::VideoMode::text80x25;
  std::array<std::uint8_t, 64000> vram{};
  std::array<std::uint8_t, 4000> text{};
  std::array<std::uint8_t, 768> dac{};
  const std::uint8_t* font = nullptr;
  int cursor_col = 0, cursor_row = 0;

  emu::Screen screen() const {
    emu::Screen s;
    s.mode = mode;
    s.vram = vram.data();
    s.text = text.data();
    s.dac = dac.data();
    s.font = font;
    s.cursor_col = cursor_col;
    s.cursor_row = cursor_row;
    return s;
  }

  // Copies what `s` shows; true when the picture changed.
  template <std::size_t N>
  static bool update(std::array<std::uint8_t, N>& dst, const std::uint8_t* src) {
    if (!src || std::memcmp(dst.data(), src, N) == 0) return false;
    std::memcpy(dst.data(), src, N);
    return true;
  }
  bool take(const emu::Screen& s) {
    bool changed = s.mode != mode || s.font != font;
    changed |= update(dac, s.dac);
    if (s.mode == emu::VideoMode::vga320x200) {
      changed |= update(vram, s.vram);
    } else {
      changed |= update(text, s.text);
    }
    mode = s.mode;
    font = s.font;
    cursor_col = s.cursor_col;
    cursor_row = s.cursor_row;
    return changed;
  }
};

// The PC's view of the desktop. The CPU thread calls the emu::Host side; the
// event and audio threads use the rest. Nothing here touches the machine.
class DesktopPc final : public emu::Host {
 public:
  explicit DesktopPc(std::uint32_t wake_event) : wake_event_(wake_event) {}

  void set_opl(OplRenderer* opl) { opl_ = opl; }

  // ---- emu::Host (CPU thread)
  bool live() const override { return true; }

  std::uint64_t clock_us() override {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return !paused_ || quit_; });
    return now_locked();
  }

  void sleep_until(std::uint64_t t) override {
    std::unique_lock lk(mu_);
    for (;;) {
      if (quit_ || key_serial_ != seen_serial_) return;
      if (paused_) {
        cv_.wait(lk);
        continue;
      }
      if (now_locked() >= t) return;
      cv_.wait_until(lk, start_ + offset_ + microseconds(t));
    }
  }

  bool take_key(std::uint64_t now, emu::KeyEvent& ev) override {
    std::lock_guard lk(mu_);
    seen_serial_ = key_serial_;
    if (keys_.empty() || keys_.front().time_us > now) return false;
    ev = keys_.front();
    keys_.pop_front();
    return true;
  }

  std::uint64_t next_key_time() override {
    std::lock_guard lk(mu_);
    return keys_.empty() ? emu::kNever : keys_.front().time_us;
  }

  void retrace(std::uint64_t now, const emu::Screen& screen) override { publish(screen, now); }
  void mode_changed(std::uint64_t, const emu::Screen& screen) override { publish(screen); }

  void console_out(std::string_view bytes) override { write_stdout(bytes); }
  void stdout_out(std::string_view bytes) override { write_stdout(bytes); }

  // Ends holding back the standard output, printing or dropping what was held.
  void release_output(bool print) {
    std::lock_guard lk(out_mu_);
    if (print) write(held_);
    held_.clear();
    holding_ = false;
  }

  void opl_write(std::uint64_t t_us, std::uint8_t reg, std::uint8_t value) override {
    if (opl_) opl_->write(t_us, reg, value);
  }

  bool quit_requested() override { return quit_.load(); }

  // ---- any thread
  // A new picture. While pictures keep coming the event thread looks for
  // one shortly after every retrace by itself; it is woken (through the
  // window system, which costs) only for a picture it would not look for.
  void publish(const emu::Screen& screen, std::uint64_t retrace_us = emu::kNever) {
    {
      std::lock_guard lk(frame_mu_);
      if (!frame_.take(screen) && frame_gen_ != 0) return;
      ++frame_gen_;
    }
    if (!looking_ || retrace_us == emu::kNever ||
        retrace_us % emu::kFrameUs >= kLookAfterUs - kLookMarginUs) {
      wake();
    }
  }

  // Whether the event thread looks after every retrace. Once it stops, it
  // looks once more (latest()) for a picture published meanwhile unwoken.
  void set_looking(bool looking) { looking_ = looking; }

  // Milliseconds until the event thread's next look for a new picture;
  // nullopt while it does not look or the clock is paused.
  std::optional<int> ms_to_next_look() {
    std::lock_guard lk(mu_);
    if (paused_ || !looking_) return std::nullopt;
    const std::uint64_t now = now_locked();
    std::uint64_t next = now / emu::kFrameUs * emu::kFrameUs + kLookAfterUs;
    if (next <= now) next += emu::kFrameUs;
    return static_cast<int>((next - now + 999) / 1000);
  }

  void finished(int status) {
    status_ = status;
    done_ = true;
    wake();
  }
  bool done() const { return done_.load(); }
  int status() const { return status_.load(); }

  // Machine time now; frozen while paused. Never blocks on the pause.
  std::uint64_t now_us() {
    std::lock_guard lk(mu_);
    return now_locked();
  }

  // ---- event thread
  void push_codes(const std::vector<std::uint8_t>& codes, std::uint8_t ch) {
    std::lock_guard lk(mu_);
    const std::uint64_t t = now_locked();
    for (std::size_t i = 0; i < codes.size(); ++i) {
      keys_.push_back({t, codes[i], i + 1 == codes.size() ? ch : std::uint8_t{0}});
    }
    ++key_serial_;
    cv_.notify_all();
  }

  void quit() {
    std::lock_guard lk(mu_);
    quit_ = true;
    cv_.notify_all();
  }

  void set_paused(bool paused) {
    std::lock_guard lk(mu_);
    if (paused == paused_) return;
    if (paused) {
      pause_begin_ = Clock::now();
    } else {
      offset_ += Clock::now() - pause_begin_;
    }
    paused_ = paused;
    cv_.notify_all();
  }

  // The latest frame when it is newer than generation `gen`.
  bool latest(Frame& out, std::uint64_t& gen) {
    wake_pending_ = false;
    std::lock_guard lk(frame_mu_);
    if (frame_gen_ == gen) return false;
    out = frame_;
    gen = frame_gen_;
    return true;
  }

 private:
  std::uint64_t now_locked() const {
    const auto t = paused_ ? pause_begin_ : Clock::now();
    const auto us = std::chrono::duration_cast<microseconds>(t - start_ - offset_).count();
    return us > 0 ? static_cast<std::uint64_t>(us) : 0;
  }

  void wake() {
    if (wake_pending_.exchange(true)) return;
    SDL_Event e{};
    e.type = wake_event_;
    SDL_PushEvent(&e);
  }

  void write_stdout(std::string_view bytes) {
    std::lock_guard lk(out_mu_);
    if (holding_) {
      held_.append(bytes);
    } else {
      write(bytes);
    }
  }
  static void write(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
  }

  const std::uint32_t wake_event_;
  OplRenderer* opl_ = nullptr;

  std::mutex mu_;  // clock, pause and keys
  std::condition_variable cv_;
  const Clock::time_point start_ = Clock::now();
  Clock::duration offset_{};  // time spent paused
  Clock::time_point pause_begin_{};
  bool paused_ = false;
  std::deque<emu::KeyEvent> keys_;
  std::uint64_t key_serial_ = 0;   // bumped by every push
  std::uint64_t seen_serial_ = 0;  // as of the PC's latest look at the queue
  std::atomic<bool> quit_{false};

  std::mutex frame_mu_;
  Frame frame_;
  std::uint64_t frame_gen_ = 0;
  std::atomic<bool> wake_pending_{false};
  std::atomic<bool> looking_{false};

  std::atomic<bool> done_{false};
  std::atomic<int> status_{0};

  // The PC starts before the display is known: its output waits until then.
  std::mutex out_mu_;
  bool holding_ = true;
  std::string held_;
};

// The sound card's output: the OPL renderer pulled by SDL's audio thread,
// kept a fixed latency behind the PC's clock.
struct Audio {
  SDL_AudioDeviceID device = 0;
  std::unique_ptr<OplRenderer> opl;
  DesktopPc* pc = nullptr;
  const SdlHooks* hooks = nullptr;
  AudioSync sync{kAudioMarginUs};
  std::atomic<bool> muted{false};

  static void callback(void* user, Uint8* stream, int len) {
    auto* a = static_cast<Audio*>(user);
    const std::uint64_t now = a->pc->now_us();
    const std::uint64_t pos = a->opl->position_us();
    const std::uint64_t from = a->sync.start(now, pos);
    if (from != pos) a->opl->seek(from);
    a->opl->render(reinterpret_cast<std::int16_t*>(stream), static_cast<std::size_t>(len) / 2);
    if (a->muted) std::memset(stream, 0, static_cast<std::size_t>(len));
    if (a->hooks && a->hooks->audio_rendered) {
      a->hooks->audio_rendered(now, a->pc->now_us(), a->opl->position_us());
    }
  }

  // Opens the default output; false when there is none (the PC then has no card).
  bool open() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    opl = std::make_unique<OplRenderer>();
    SDL_AudioSpec want{};
    want.freq = opl->rate();
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    want.callback = &Audio::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
      opl.reset();
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
    const std::uint64_t span_us = 1000000ull * have.samples / static_cast<unsigned>(have.freq);
    sync = AudioSync(span_us + kAudioMarginUs);
    return true;
  }

  void close() {
    if (device) SDL_CloseAudioDevice(device);
    device = 0;
  }
};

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

// The window and what is drawn in it: by the CPU straight into the window's
// own pixels, or through an SDL renderer (a GPU's; SDL's software renderer
// where the window's pixels are not 32 bits).
struct Display {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;  // null: the CPU draws into the window surface
  SDL_Texture* source = nullptr;     // the picture at its own size
  SDL_Texture* sharp = nullptr;      // whole-multiple prescale, filtered down to the window
  int source_w = 0, source_h = 0, sharp_w = 0, sharp_h = 0;
  bool sharp_scaling = false;
  int windowed_w = 0, windowed_h = 0;  // the size to come back to from fullscreen
  bool integer_scaling = false;
  bool border = true;
  std::string drawing;  // "cpu" or the SDL render driver

  std::vector<std::uint8_t> text;               // text mode as DAC indices
  std::array<std::uint32_t, 256> palette{};     // the DAC in the pixels' format
  std::array<std::uint8_t, 768> palette_dac{};  // the DAC it was made from
  Uint32 palette_format = SDL_PIXELFORMAT_UNKNOWN;
  std::array<bool, 256> recolour{};  // the entries changed by the latest make_palette

  // What the CPU drew last, to redraw only the rows that change.
  std::vector<std::uint8_t> shown;  // the picture's indices
  int shown_w = 0, shown_h = 0, surface_w = 0, surface_h = 0;
  bool stale = true;  // the whole window wants drawing
  std::vector<int> xmap, ymap;
  std::vector<Span> changed;  // by source row

  ~Display() {
    drop_textures();
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
  }

  bool make_window(const Options& o, int w, int h) {
    // Shown once the way of drawing is settled: a GL renderer may replace the window.
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
    if (o.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window =
        SDL_CreateWindow("Quorvane", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!window) return false;
    SDL_SetWindowMinimumSize(window, 320, 240);
    set_window_icon(window);
    return true;
  }

  // The window's own pixels when they are 32 bits, with no GL behind them.
  static SDL_Surface* cpu_surface(SDL_Window* window) {
    SDL_Surface* s = SDL_GetWindowSurface(window);
    return s && s->format->BytesPerPixel == 4 ? s : nullptr;
  }

  bool open(const Options& o, const SdlHooks& hooks) {
    integer_scaling = o.integer_scaling;
    border = !o.no_border;
    SDL_Rect usable{0, 0, 1280, 960};
    SDL_GetDisplayUsableBounds(0, &usable);
    int w = 0, h = 0;
    window_size(o.scale, usable.w, usable.h, w, h);
    windowed_w = w;
    windowed_h = h;
    if (!make_window(o, w, h)) return false;
    // Sharp scaling asked for needs a GPU renderer's render targets.
    const Drawing how =
        hooks.sharp_scaling == 1
            ? Drawing::gpu
            : choose_drawing(o.renderer, SDL_GetHint(SDL_HINT_RENDER_DRIVER),
                             hooks.gpu_device >= 0 ? hooks.gpu_device == 1 : gpu_device_present());
    if (how != Drawing::cpu) {
      renderer =
          SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
      if (renderer && how == Drawing::gpu_probe && drawn_by_cpu(renderer)) {
        // GL through a software rasteriser: dearer than drawing ourselves.
        SDL_DestroyRenderer(renderer);
        renderer = nullptr;
        SDL_DestroyWindow(window);
        window = nullptr;
        if (!make_window(o, w, h)) return false;
      }
    }
    if (!renderer) {
      // The window's own pixels, with no GL renderer behind them (SDL would
      // otherwise probe GL for them).
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
      if (SDL_Surface* s = cpu_surface(window)) {
        drawing = "cpu";
        SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
      } else {
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer) return false;
      }
    }
    if (renderer) {
      SDL_RendererInfo info{};
      SDL_GetRendererInfo(renderer, &info);
      drawing = info.name ? info.name : "";
      // The sharp prescale costs a second full-window pass: worth it on a
      // GPU, too dear when the pixels are drawn by the CPU.
      sharp_scaling =
          SDL_RenderTargetSupported(renderer) == SDL_TRUE &&
          (hooks.sharp_scaling >= 0 ? hooks.sharp_scaling == 1 : !drawn_by_cpu(renderer));
    }
    SDL_ShowWindow(window);
    if (renderer) {
      SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
      SDL_RenderClear(renderer);
      SDL_RenderPresent(renderer);
    } else {
      SDL_UpdateWindowSurface(window);
    }
    if (hooks.drawing) hooks.drawing(drawing);
    return true;
  }

  void drop_textures() {
    if (source) SDL_DestroyTexture(source);
    if (sharp) SDL_DestroyTexture(sharp);
    source = sharp = nullptr;
    source_w = source_h = sharp_w = sharp_h = 0;
  }

  // The window must be drawn whole next time (shown, exposed, resized).
  void invalidate() { stale = true; }

  void toggle_fullscreen() {
    if (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) {
      SDL_SetWindowFullscreen(window, 0);
      // Not every X server restores the size by itself (none without a window manager).
      if (windowed_w > 0) SDL_SetWindowSize(window, windowed_w, windowed_h);
    } else {
      SDL_GetWindowSize(window, &windowed_w, &windowed_h);
      SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    invalidate();
  }

  // The DAC in `format`, with the entries that changed marked in `recolour`.
  enum class Recolour { none, some, all };
  Recolour make_palette(const Frame& frame, const SDL_PixelFormat* format, Uint32 format_id) {
    const bool all = palette_format != format_id;
    if (!all && palette_dac == frame.dac) return Recolour::none;
    for (std::size_t i = 0; i < 256; ++i) {
      recolour[i] = all || std::memcmp(&palette_dac[3 * i], &frame.dac[3 * i], 3) != 0;
      if (!recolour[i]) continue;
      const std::uint8_t r = dac8(frame.dac[3 * i]), g = dac8(frame.dac[3 * i + 1]),
                         b = dac8(frame.dac[3 * i + 2]);
      palette[i] = format ? SDL_MapRGB(format, r, g, b)
                          : 0xFF000000u | std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b;
    }
    palette_dac = frame.dac;
    palette_format = format_id;
    return all ? Recolour::all : Recolour::some;
  }

  void draw(const Frame& frame, const std::function<void(const Image&)>& presented) {
    if (!renderer && !draw_cpu(frame, presented)) {
      // The window's pixels went away or changed their form: SDL's own renderer takes over.
      renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
      drawing = "software";
    }
    if (renderer) draw_renderer(frame, presented);
  }

  // Draws what changed since the last time into the window surface; false
  // when there is no 32-bit window surface.
  bool draw_cpu(const Frame& frame, const std::function<void(const Image&)>& presented) {
    SDL_Surface* s = cpu_surface(window);
    if (!s) return false;
    int w = 0, h = 0;
    const std::uint8_t* index = screen_indices(frame.screen(), text, w, h);
    const ViewRect r = fit_picture(s->w, s->h, w, h, integer_scaling);
    const Recolour recoloured = make_palette(frame, s->format, s->format->format);
    // A new border colour is the whole window; other colours, where they are used.
    const bool whole = stale || recoloured == Recolour::all ||
                       (recoloured == Recolour::some && border && recolour[0]) ||
                       s->w != surface_w || s->h != surface_h || w != shown_w || h != shown_h;
    auto* pixels = static_cast<std::uint8_t*>(s->pixels);
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    std::vector<ViewRect> rects;
    if (whole) {
      const Uint32 edge = border ? palette[0] : SDL_MapRGB(s->format, 0, 0, 0);
      const SDL_Rect bars[4] = {{0, 0, s->w, r.y},
                                {0, r.y + r.h, s->w, s->h - r.y - r.h},
                                {0, r.y, r.x, r.h},
                                {r.x + r.w, r.y, s->w - r.x - r.w, r.h}};
      for (const SDL_Rect& bar : bars) {
        if (bar.w > 0 && bar.h > 0) SDL_FillRect(s, &bar, edge);
      }
      xmap = nearest_map(r.w, w);
      ymap = nearest_map(r.h, h);
      scale_indexed(index, w, palette.data(), xmap, ymap, nullptr, pixels, s->pitch, r.x, r.y);
      shown.assign(index, index + n);
    } else {
      changed.assign(static_cast<std::size_t>(h), Span{});
      bool any = false;
      for (int y = 0; y < h; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
        Span& c = changed[static_cast<std::size_t>(y)];
        if (std::memcmp(index + at, shown.data() + at, static_cast<std::size_t>(w)) != 0)
          c = changed_columns(index + at, shown.data() + at, w);
        if (recoloured != Recolour::none)
          c = join(c, columns_using(index + at, w, recolour.data()));
        any |= !c.empty();
      }
      if (!any) return true;
      const Changes changes{&changed, shown.data(),
                            recoloured != Recolour::none ? recolour.data() : nullptr};
      rects =
          scale_indexed(index, w, palette.data(), xmap, ymap, &changes, pixels, s->pitch, r.x, r.y);
      std::memcpy(shown.data(), index, n);
    }
    stale = false;
    surface_w = s->w;
    surface_h = s->h;
    shown_w = w;
    shown_h = h;
    if (presented) presented(read_surface(s));
    if (whole) {
      SDL_UpdateWindowSurface(window);
    } else {
      std::vector<SDL_Rect> update;
      for (const ViewRect& u : rects) update.push_back({u.x, u.y, u.w, u.h});
      SDL_UpdateWindowSurfaceRects(window, update.data(), static_cast<int>(update.size()));
    }
    return true;
  }

  static Image read_surface(SDL_Surface* s) {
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

  void draw_renderer(const Frame& frame, const std::function<void(const Image&)>& presented) {
    int w = 0, h = 0;
    const std::uint8_t* index = screen_indices(frame.screen(), text, w, h);
    if (!source || w != source_w || h != source_h) {
      if (source) SDL_DestroyTexture(source);
      source =
          SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
      if (!source) return;
      SDL_SetTextureScaleMode(source, SDL_ScaleModeNearest);
      source_w = w;
      source_h = h;
    }
    make_palette(frame, nullptr, SDL_PIXELFORMAT_ARGB8888);
    void* texels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(source, nullptr, &texels, &pitch) == 0) {
      for (int y = 0; y < h; ++y) {
        auto* out = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(texels) +
                                                     static_cast<std::ptrdiff_t>(y) * pitch);
        const std::uint8_t* in = index + static_cast<std::ptrdiff_t>(y) * w;
        for (int x = 0; x < w; ++x) out[x] = palette[in[x]];
      }
      SDL_UnlockTexture(source);
    }

    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(renderer, &out_w, &out_h);
    const ViewRect r = fit_picture(out_w, out_h, w, h, integer_scaling);
    const SDL_Rect dst{r.x, r.y, r.w, r.h};
    SDL_Texture* shown_texture = source;
    if (sharp_scaling && (r.w % w != 0 || r.h % h != 0)) {
      // Sharp scaling: nearest up to a whole multiple, then filtered down, so
      // only the seams between source pixels are blended.
      const ViewRect m = prescale_size(w, h, r);
      if (!sharp || m.w != sharp_w || m.h != sharp_h) {
        if (sharp) SDL_DestroyTexture(sharp);
        sharp = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, m.w,
                                  m.h);
        sharp_w = m.w;
        sharp_h = m.h;
        if (sharp) SDL_SetTextureScaleMode(sharp, SDL_ScaleModeLinear);
      }
      if (sharp && SDL_SetRenderTarget(renderer, sharp) == 0) {
        SDL_RenderCopy(renderer, source, nullptr, nullptr);
        shown_texture = sharp;
      }
      SDL_SetRenderTarget(renderer, nullptr);
    }
    const std::uint32_t edge = border ? palette[0] : 0;  // ARGB
    SDL_SetRenderDrawColor(renderer, edge >> 16 & 0xFF, edge >> 8 & 0xFF, edge & 0xFF, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, shown_texture, nullptr, &dst);
    if (presented) {
      Image shot;
      shot.width = out_w;
      shot.height = out_h;
      shot.rgb.resize(static_cast<std::size_t>(out_w) * static_cast<std::size_t>(out_h) * 3);
      if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB24, shot.rgb.data(),
                               out_w * 3) == 0) {
        presented(shot);
      }
    }
    SDL_RenderPresent(renderer);
  }
};

// Keys held down, by set 1 identity, with how many sources (keyboard keys,
// controller buttons, stick directions) hold each.
struct Keyboard {
  DesktopPc& pc;
  const SdlHooks& hooks;
  std::map<int, int> held;

  void send(const std::vector<std::uint8_t>& codes, std::uint8_t ch) {
    if (codes.empty()) return;
    pc.push_codes(codes, ch);
    if (hooks.key_sent) {
      for (std::uint8_t c : codes) hooks.key_sent(c);
    }
  }
  void press(int id, std::uint8_t ch) {
    if (id != kPauseKey && held[id]++ > 0) return;
    send(set1_codes(id).make, ch);
  }
  // Typematic: the make code again while the key stays down.
  void repeat(int id, std::uint8_t ch) {
    auto it = held.find(id);
    if (it != held.end() && it->second > 0) send(set1_codes(id).make, ch);
  }
  void release(int id) {
    auto it = held.find(id);
    if (it == held.end()) return;
    if (--it->second <= 0) {
      held.erase(it);
      send(set1_codes(id).brk, 0);
    }
  }
  void release_all() {
    for (const auto& [id, n] : held) send(set1_codes(id).brk, 0);
    held.clear();
  }
};

struct Pad {
  SDL_GameController* controller = nullptr;
  std::set<int> buttons;        // held buttons that stand for a key
  std::array<bool, 4> stick{};  // left, right, up, down
};

constexpr std::array<int, 4> kStickKeys = {0x14B, 0x14D, 0x148, 0x150};

// Everything the event thread does with SDL's events.
struct Desktop {
  Desktop(const Options& o, const SdlHooks& h, DesktopPc& p, Display& d, Audio& a)
      : options(o), hooks(h), pc(p), display(d), audio(a) {}

  const Options& options;
  const SdlHooks& hooks;
  DesktopPc& pc;
  Display& display;
  Audio& audio;
  Keyboard keyboard{pc, hooks, {}};
  std::set<SDL_Scancode> keys_down;  // keyboard keys passed to the PC
  std::set<SDL_Scancode> swallowed;  // host keys, their release too
  std::map<SDL_JoystickID, Pad> pads;
  Frame frame;
  bool closed = false;
  bool any_key = false;

  void release_everything() {
    keyboard.release_all();
    keys_down.clear();
    for (auto& [id, pad] : pads) {
      pad.buttons.clear();
      pad.stick.fill(false);
    }
  }

  void screenshot() {
    for (int i = 0; i < 1000; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "quorvane-%03d.png", i);
      std::error_code ec;
      if (std::filesystem::exists(name, ec)) continue;
      std::string error;
      const NewPng saved = write_png_new(name, render(frame.screen()), error);
      if (saved == NewPng::taken) continue;  // a link of that name, perhaps dangling
      if (saved == NewPng::written) {
        std::fprintf(stderr, "quorvane: saved %s\n", name);
      } else {
        std::fprintf(stderr, "quorvane: %s\n", error.c_str());
      }
      return;
    }
  }

  void key(const SDL_KeyboardEvent& e) {
    const SDL_Scancode sc = e.keysym.scancode;
    const Uint16 mod = e.keysym.mod;
    if (e.type == SDL_KEYDOWN) {
      any_key = true;
      // A key the game already holds stays the game's when a modifier joins it.
      const HostKey hk = keys_down.count(sc) ? HostKey::none : host_key(sc, mod);
      if (hk != HostKey::none) {
        swallowed.insert(sc);
        if (e.repeat) return;
        if (hk == HostKey::screenshot) screenshot();
        if (hk == HostKey::mute) {
          audio.muted = !audio.muted;
          std::fprintf(stderr, "quorvane: sound %s\n", audio.muted ? "muted" : "on");
        }
        if (hk == HostKey::fullscreen) display.toggle_fullscreen();
        return;
      }
    } else if (swallowed.erase(sc)) {
      return;
    }
    const auto codes = scancode_to_set1(sc);
    if (!codes) return;
    const int id = set1_key_id(*codes);
    if (e.type == SDL_KEYDOWN) {
      const std::uint8_t ch = layout_char(sc, SDL_GetKeyFromScancode(sc), mod);
      if (e.repeat) {
        if (keys_down.count(sc)) keyboard.repeat(id, ch);
      } else if (keys_down.insert(sc).second) {
        keyboard.press(id, ch);
      }
    } else if (keys_down.erase(sc)) {
      keyboard.release(id);  // Pause is never held: nothing
    }
  }

  void pad_added(int index) {
    SDL_GameController* gc = SDL_GameControllerOpen(index);
    if (!gc) return;
    const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(gc));
    if (pads.count(id)) {
      SDL_GameControllerClose(gc);
      return;
    }
    pads[id].controller = gc;
  }

  void pad_removed(SDL_JoystickID id) {
    auto it = pads.find(id);
    if (it == pads.end()) return;
    for (int b : it->second.buttons) {
      keyboard.release(pad_button_key(static_cast<SDL_GameControllerButton>(b)));
    }
    for (std::size_t d = 0; d < 4; ++d) {
      if (it->second.stick[d]) keyboard.release(kStickKeys[d]);
    }
    SDL_GameControllerClose(it->second.controller);
    pads.erase(it);
  }

  void pad_button(const SDL_ControllerButtonEvent& e) {
    auto it = pads.find(e.which);
    if (it == pads.end()) return;
    const int id = pad_button_key(static_cast<SDL_GameControllerButton>(e.button));
    if (id < 0) return;
    if (e.state == SDL_PRESSED) {
      any_key = true;
      if (it->second.buttons.insert(e.button).second) keyboard.press(id, 0);
    } else if (it->second.buttons.erase(e.button)) {
      keyboard.release(id);
    }
  }

  void pad_axis(const SDL_ControllerAxisEvent& e) {
    auto it = pads.find(e.which);
    if (it == pads.end()) return;
    std::size_t first;
    if (e.axis == SDL_CONTROLLER_AXIS_LEFTX) {
      first = 0;
    } else if (e.axis == SDL_CONTROLLER_AXIS_LEFTY) {
      first = 2;
    } else {
      return;
    }
    const int v = e.value;
    const int along[2] = {-v, v};  // towards left/up, towards right/down
    for (std::size_t k = 0; k < 2; ++k) {
      bool& engaged = it->second.stick[first + k];
      const bool now = stick_engaged(engaged, along[k]);
      if (now == engaged) continue;
      engaged = now;
      if (now) {
        keyboard.press(kStickKeys[first + k], 0);
      } else {
        keyboard.release(kStickKeys[first + k]);
      }
    }
  }

  // True when the picture must be drawn whole again.
  bool window(const SDL_WindowEvent& e) {
    switch (e.event) {
      case SDL_WINDOWEVENT_FOCUS_LOST:
        release_everything();
        if (options.pause_unfocused) {
          pc.set_paused(true);
          if (audio.device) SDL_PauseAudioDevice(audio.device, 1);
        }
        break;
      case SDL_WINDOWEVENT_FOCUS_GAINED:
        if (options.pause_unfocused) {
          pc.set_paused(false);
          if (audio.device) SDL_PauseAudioDevice(audio.device, 0);
        }
        break;
      case SDL_WINDOWEVENT_CLOSE:
        closed = true;
        break;
      case SDL_WINDOWEVENT_SHOWN:
      case SDL_WINDOWEVENT_EXPOSED:
      case SDL_WINDOWEVENT_RESIZED:
      case SDL_WINDOWEVENT_SIZE_CHANGED:
      case SDL_WINDOWEVENT_MAXIMIZED:
      case SDL_WINDOWEVENT_RESTORED:
      case SDL_WINDOWEVENT_DISPLAY_CHANGED:
        return true;
      default:
        break;
    }
    return false;
  }

  // One event; true when the window must be redrawn.
  bool handle(const SDL_Event& e) {
    switch (e.type) {
      case SDL_QUIT:
        closed = true;
        return false;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        key(e.key);
        return false;
      case SDL_CONTROLLERDEVICEADDED:
        pad_added(e.cdevice.which);
        return false;
      case SDL_CONTROLLERDEVICEREMOVED:
        pad_removed(e.cdevice.which);
        return false;
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP:
        pad_button(e.cbutton);
        return false;
      case SDL_CONTROLLERAXISMOTION:
        pad_axis(e.caxis);
        return false;
      case SDL_WINDOWEVENT:
        if (!window(e.window)) return false;
        display.invalidate();
        return true;
      case SDL_RENDER_DEVICE_RESET:
        display.drop_textures();
        display.invalidate();
        return true;
      case SDL_RENDER_TARGETS_RESET:
        display.invalidate();
        return true;
      default:
        return false;
    }
  }
};

}  // namespace

VirtualPad::~VirtualPad() {
  detach();
}

bool VirtualPad::attach() {
  if (joystick_) return true;
  const int index = SDL_JoystickAttachVirtual(
      SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
  if (index < 0) return false;
  joystick_ = SDL_JoystickOpen(index);
  return joystick_ != nullptr;
}

void VirtualPad::detach() {
  if (!joystick_) return;
  auto* j = static_cast<SDL_Joystick*>(joystick_);
  const SDL_JoystickID id = SDL_JoystickInstanceID(j);
  SDL_JoystickClose(j);
  joystick_ = nullptr;
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
  }
}

void VirtualPad::button(int sdl_button, bool down) {
  if (joystick_) {
    SDL_JoystickSetVirtualButton(static_cast<SDL_Joystick*>(joystick_), sdl_button,
                                 down ? SDL_PRESSED : SDL_RELEASED);
  }
}

void VirtualPad::axis(int sdl_axis, std::int16_t value) {
  if (joystick_) SDL_JoystickSetVirtualAxis(static_cast<SDL_Joystick*>(joystick_), sdl_axis, value);
}

int run_sdl(const Options& options, int (*entry)(int, char**)) {
  return run_sdl(options, entry, SdlHooks{});
}

namespace {

// Starts SDL's video and controllers; false (and why on stderr) when there
// is no display to see a window on.
bool open_video() {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
    std::fprintf(stderr, "quorvane: no display (%s); try --headless\n", SDL_GetError());
    return false;
  }
  // With no display SDL falls back to drivers that show nothing; a window
  // nobody can see is no window, unless it was asked for by name.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  if (driver != nullptr && (asked == nullptr || *asked == '\0') &&
      (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0)) {
    std::fputs("quorvane: no display to open a window on; try --headless\n", stderr);
    return false;
  }
  return true;
}

int run_desktop(const Options& options, int (*entry)(int, char**), const SdlHooks& hooks) {
  int status = 1;
  {
    const std::uint32_t wake_event = SDL_RegisterEvents(1);
    DesktopPc pc(wake_event);
    Audio audio;
    audio.pc = &pc;
    audio.hooks = &hooks;
    emu::Settings settings;
    settings.vga = !options.no_vga;
    settings.memory_kb = options.memory_kb;
    settings.opl = !options.no_sound && audio.open();
    settings.stdout_console = true;
    settings.spin_waits = options.spin_waits;
    pc.set_opl(audio.opl.get());
    if (audio.device) SDL_PauseAudioDevice(audio.device, 0);

    // The PC starts while the display and the window open: the game's own
    // start-up reads files and prints, and what it prints is held until a
    // display is there (and dropped, the PC stopped, when there is none).
    std::thread cpu([&] {
      int result = 1;
      try {
        emu::Machine machine(pc, settings);
        result = machine.run(entry, options.game_args);
        pc.publish(machine.screen());
      } catch (const emu::ProcessExit& e) {
        result = e.status;
      } catch (const emu::Stop& e) {
        result = e.status;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvane: %s\n", e.what());
      }
      pc.finished(result);
    });
    auto give_up = [&] {
      pc.quit();
      cpu.join();
      audio.close();
      return 1;
    };
    if (!open_video()) {
      const int status = give_up();
      pc.release_output(false);  // only once the PC has stopped printing
      return status;
    }
    pc.release_output(true);
    Display display;
    if (!display.open(options, hooks)) {
      std::fprintf(stderr, "quorvane: cannot open a window: %s\n", SDL_GetError());
      return give_up();
    }
    SDL_StopTextInput();

    Desktop desk{options, hooks, pc, display, audio};
    VirtualPad pad;
    std::uint64_t gen = 0;
    const auto started = Clock::now();
    auto last_tick = started;
    std::optional<Clock::time_point> closing;
    bool redraw = false;
    int idle_looks = 0;  // looks in a row that found nothing new
    while (!desk.closed) {
      int timeout = hooks.tick ? 10 : 250;
      if (const auto look = pc.ms_to_next_look()) timeout = *look;  // ticks ride on the looks
      if (closing) {
        const auto left = kClosingShown - (Clock::now() - *closing);
        if (left <= Clock::duration::zero() || desk.any_key) break;
        timeout = std::min<int>(
            timeout,
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()) +
                1);
      }
      SDL_Event e;
      if (SDL_WaitEventTimeout(&e, timeout)) {
        do {
          redraw |= desk.handle(e);
        } while (SDL_PollEvent(&e));
      }
      if (desk.closed) break;
      if (pc.latest(desk.frame, gen)) {
        redraw = true;
        idle_looks = 0;
        pc.set_looking(true);
      } else if (++idle_looks == kIdleLooks) {
        pc.set_looking(false);
        redraw |= pc.latest(desk.frame, gen);
      }
      if (redraw && gen != 0) {
        display.draw(desk.frame, hooks.presented);
        redraw = false;
      }
      if (pc.done() && !closing) {
        closing = Clock::now();
        desk.any_key = false;
      }
      if (hooks.tick && Clock::now() - last_tick >= std::chrono::milliseconds(10)) {
        last_tick = Clock::now();
        const auto elapsed = std::chrono::duration_cast<microseconds>(last_tick - started).count();
        hooks.tick(desk.frame.screen(), static_cast<std::uint64_t>(elapsed), pad);
      }
    }
    pc.quit();
    cpu.join();
    status = pc.status();
    pad.detach();
    audio.close();
    for (auto& [id, p] : desk.pads) SDL_GameControllerClose(p.controller);
  }
  return status;
}

}  // namespace

int run_sdl(const Options& options, int (*entry)(int, char**), const SdlHooks& hooks) {
  SDL_SetHint(SDL_HINT_APP_NAME, "Quorvane");
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "Quorvane");
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  [[maybe_unused]] const LibraryAllocations libs;  // the event thread is all library calls
  if (SDL_Init(SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "quorvane: %s\n", SDL_GetError());
    return 1;
  }
  const int status = run_desktop(options, entry, hooks);
  SDL_Quit();
  return status;
}

}  // namespace host
