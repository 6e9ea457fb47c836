// qv_floor: the least a program can do to give the live game's output, the
// floor its costs are measured against. From a trace of a headless run it
// wakes once for each new picture, scales that picture's changed rows by
// hand into an SDL window surface of the given size and hands X their
// rectangles, and renders the run's OPL2 writes through the game's own
// renderer (the same emulated chip, resting where it rests) into the SDL
// audio device, open as the game's is, waking only when the device asks for
// a buffer. Nothing else.
// With --crt it draws the CRT look too, through the desktop's own functions:
// the glow of the changed rows and their neighbours, and their scanlines.
//
//   qv_floor TRACE WIDTHxHEIGHT [--crt]
#include <SDL.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/audio_sync.h"
#include "core/opl_render.h"
#include "core/volume.h"
#include "desktop/crt.h"
#include "floor/trace.h"

namespace {

constexpr int kW = 320, kH = 200;
constexpr std::uint64_t kAudioMarginUs = 2000, kDriftUs = 1000;  // as the desktop's device

std::int64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void sleep_until_ns(std::int64_t t) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(t / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(t % 1'000'000'000);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
  }
}

struct Sound {
  host::OplRenderer opl;
  host::AudioSync sync{0};
  std::int64_t t0_ns = 0;

  static void callback(void* user, Uint8* stream, int len) {
    auto* s = static_cast<Sound*>(user);
    const auto now = static_cast<std::uint64_t>((now_ns() - s->t0_ns) / 1000);
    const std::uint64_t pos = s->opl.position_us();
    const std::uint64_t from = s->sync.start(now, pos);
    if (from != pos) s->opl.seek(from);
    const std::size_t n = static_cast<std::size_t>(len) / 2;
    s->opl.render(reinterpret_cast<std::int16_t*>(stream), n);
    host::apply_volume(reinterpret_cast<std::int16_t*>(stream), n, 100);
  }
};

// The picture at 4:3, centred in a w x h window.
SDL_Rect fit(int w, int h) {
  int pw = w, ph = w * 3 / 4;
  if (ph > h) {
    ph = h;
    pw = h * 4 / 3;
  }
  return {(w - pw) / 2, (h - ph) / 2, pw, ph};
}

}  // namespace

int main(int argc, char** argv) {
  int w = 0, h = 0;
  const bool crt = argc == 4 && std::string(argv[3]) == "--crt";
  if ((argc != 3 && !crt) || std::sscanf(argv[2], "%dx%d", &w, &h) != 2 || w < 320 || h < 240) {
    std::fprintf(stderr, "usage: qv_floor TRACE WIDTHxHEIGHT [--crt]\n");
    return 2;
  }
  bench::Trace trace;
  std::string error;
  if (!bench::read_trace(argv[1], trace, error)) {
    std::fprintf(stderr, "qv_floor: %s\n", error.c_str());
    return 2;
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "qv_floor: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* win = SDL_CreateWindow("qv_floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w,
                                     h, SDL_WINDOW_SHOWN);
  // The window's own pixels, as the game draws on the CPU: no GL texture behind them.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_Surface* s = win ? SDL_GetWindowSurface(win) : nullptr;
  if (!s || s->format->BytesPerPixel != 4) {
    std::fprintf(stderr, "qv_floor: no 32-bit window surface: %s\n", SDL_GetError());
    return 1;
  }

  Sound sound;
  SDL_AudioDeviceID device = 0;
  // The game's sound card plays through an open device whether or not the
  // stretch has a note (a run without writes renders a resting chip).
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    for (const bench::TraceWrite& o : trace.opl) sound.opl.write(o.at_us, o.reg, o.value);
    SDL_AudioSpec want{}, have{};
    want.freq = sound.opl.rate();
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    want.callback = &Sound::callback;
    want.userdata = &sound;
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device)
      sound.sync = host::AudioSync(
          1000000ull * have.samples / static_cast<unsigned>(have.freq) + kAudioMarginUs, kDriftUs);
  }

  // A picture of 256 colours; which ones does not change the cost.
  std::array<std::uint8_t, kW * kH> vram{};
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) vram[static_cast<std::size_t>(y * kW + x)] = (x ^ y) & 0xFF;
  std::array<Uint32, 256> lut{};
  for (int i = 0; i < 256; ++i)
    lut[static_cast<std::size_t>(i)] = SDL_MapRGB(
        s->format, static_cast<Uint8>(i), static_cast<Uint8>(255 - i), static_cast<Uint8>(i * 7));
  const SDL_Rect pic = fit(s->w, s->h);
  std::vector<int> xmap(static_cast<std::size_t>(pic.w));
  for (int x = 0; x < pic.w; ++x) xmap[static_cast<std::size_t>(x)] = x * kW / pic.w;
  std::vector<int> row_top(kH + 1);
  for (int r = 0; r <= kH; ++r) row_top[static_cast<std::size_t>(r)] = pic.y + r * pic.h / kH;
  // The look's own state: the picture in 32 bits, its glow, and by picture
  // row what changed and how far that glows.
  std::vector<int> ymap(static_cast<std::size_t>(pic.h));
  for (int r = 0; r < kH; ++r)
    for (int y = row_top[static_cast<std::size_t>(r)]; y < row_top[static_cast<std::size_t>(r) + 1];
         ++y)
      ymap[static_cast<std::size_t>(y - pic.y)] = r;
  const host::ViewRect view{pic.x, pic.y, pic.w, pic.h};
  std::vector<std::uint32_t> picture(kW * kH), glow;
  std::vector<host::Span> changed(kH), reach;

  const std::int64_t t0 = now_ns() - static_cast<std::int64_t>(trace.pictures.front().at_us) * 1000;
  sound.t0_ns = t0;
  if (device) SDL_PauseAudioDevice(device, 0);
  std::vector<SDL_Rect> rects;
  bool first = true, quit = false;
  for (const bench::TracePicture& p : trace.pictures) {
    sleep_until_ns(t0 + static_cast<std::int64_t>(p.at_us) * 1000);
    SDL_Event e;
    while (SDL_PollEvent(&e))
      if (e.type == SDL_QUIT) quit = true;
    if (quit) break;
    rects.clear();
    auto* pixels = static_cast<std::uint8_t*>(s->pixels);
    auto update = [&](int y0, int y1) {
      if (!rects.empty() && rects.back().y + rects.back().h == y0)
        rects.back().h += y1 - y0;
      else
        rects.push_back({pic.x, y0, pic.w, y1 - y0});
    };
    for (int r = 0; r < kH; ++r) {
      const bool row_changed = first || p.rows.test(static_cast<std::size_t>(r));
      changed[static_cast<std::size_t>(r)] = row_changed ? host::Span{0, kW} : host::Span{};
      if (!row_changed) continue;
      const std::uint8_t* src = vram.data() + r * kW;
      const int y0 = row_top[static_cast<std::size_t>(r)],
                y1 = row_top[static_cast<std::size_t>(r) + 1];
      // With the look, a band's last row is its scanline, drawn below.
      const int plain_end = crt && y1 - y0 > 1 ? y1 - 1 : y1;
      for (int y = y0; y < plain_end; ++y) {
        auto* out =
            reinterpret_cast<Uint32*>(pixels + static_cast<std::ptrdiff_t>(y) * s->pitch) + pic.x;
        if (y > y0) {
          std::copy_n(out - s->pitch / 4, pic.w, out);
          continue;
        }
        for (int x = 0; x < pic.w; ++x) out[x] = lut[src[xmap[static_cast<std::size_t>(x)]]];
      }
      if (crt)
        for (int x = 0; x < kW; ++x) picture[static_cast<std::size_t>(r * kW + x)] = lut[src[x]];
    }
    if (crt) {
      const std::vector<host::Span>* rows = nullptr;
      if (!first) {
        reach = host::crt_reach(changed, kW);
        rows = &reach;
      }
      host::crt_glow(picture.data(), kW, kH, glow, rows);
      host::crt_apply(pixels, s->pitch, view, xmap, ymap, picture.data(), glow, kW, rows);
    }
    // What changed on screen: the changed rows' bands, and with the look
    // the scanlines of their neighbours, which their glow reaches.
    for (int r = 0; r < kH; ++r) {
      const int y0 = row_top[static_cast<std::size_t>(r)],
                y1 = row_top[static_cast<std::size_t>(r) + 1];
      if (!changed[static_cast<std::size_t>(r)].empty())
        update(y0, y1);
      else if (crt && !first && !reach[static_cast<std::size_t>(r)].empty() && y1 - y0 > 1)
        update(y1 - 1, y1);
    }
    first = false;
    if (!rects.empty())
      SDL_UpdateWindowSurfaceRects(win, rects.data(), static_cast<int>(rects.size()));
  }
  if (device) SDL_CloseAudioDevice(device);
  SDL_DestroyWindow(win);
  SDL_Quit();
  return 0;
}
