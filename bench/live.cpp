// One live run of the wave in the SDL window, watched from inside and out: a
// probe on the PC's CPU thread notes each frame's picture and every OPL
// write, a driver types through XTest into the X server as a player's keyboard
// would, a watcher hears each update of the window's pixels through Damage
// and reads the ship's place from them, and the sound goes through SDL's disk
// driver, which takes the device's buffers at the pace of a sound card.
//
// The wave: title, g (god mode), w, Right x 35, Enter: a campaign at rung 36,
// eight zebs that only march. During it the arrows are pressed one at a time,
// each held a little, with pauses, so that every press starts the ship moving.
#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "bench.h"
#include "core/options.h"
#include "core/pc_settings.h"
#include "desktop/bridge.h"
#include "desktop/seams.h"
#include "game/wave.h"
#include "live_calc.h"
#include "machine.h"
#include "shell/shell.h"
#include "xclient.h"

namespace bench {

namespace {

enum Phase : int { kStartup, kFrames, kFade, kOver };

// The CPU thread's side. It writes its lists alone until the run has ended.
//
// Each frame of the wave draws right after its sethtime, so the picture in
// memory at a frame's sethtime is the frame before's, and a real VGA would
// have shown it at the first retrace after that frame began.
struct Watch final : emu::Probe {
  std::atomic<int> phase{kStartup};
  std::atomic<bool> failed{false};
  std::vector<std::int64_t> offsets_ns;  // steady clock minus the host's clock, at frame starts
  std::uint64_t frame_start = 0;
  std::vector<Picture> pictures;
  std::vector<std::uint64_t> polls;  // machine times the wave read its keys
  std::vector<OplWrite> opl;

  void port_read(std::uint64_t, std::uint16_t port, std::uint8_t) override {
    // The wave's frames never wait for the retrace: the first wait is its closing fade.
    if (port == 0x3DA && phase == kFrames) phase = kFade;
  }
  void port_write(std::uint64_t now, std::uint16_t port, std::uint8_t) override {
    if (port == 0x389 && (phase == kFrames || phase == kFade)) opl.push_back({now, steady_ns()});
  }
  void poke(std::uint64_t now, std::uint16_t seg, std::uint16_t off, std::uint16_t) override {
    if (seg != 0x40 || off != 0x9E) return;  // sethtime's first poke: a frame starts
    if (phase == kStartup) phase = kFrames;
    if (phase != kFrames) return;
    // The host's wall clock, not the PC's time: the PC may run a moment
    // after it, and then sees the clock as at its moment.
    emu::Machine& pc = emu::Machine::current();
    auto* bridge = dynamic_cast<host::PcBridge*>(&pc.host());
    const std::uint64_t wall = bridge ? bridge->now_us() : pc.host().clock_us();
    offsets_ns.push_back(steady_ns() - static_cast<std::int64_t>(wall) * 1000);
    const emu::Screen s = pc.screen();
    if (frame_start != 0 && s.vram) {
      Picture t;
      t.start_us = frame_start;
      t.at_us = (frame_start / emu::kFrameUs + 1) * emu::kFrameUs;
      t.ship = widest_run(s.vram + 320 * kShipTop, 320, 200 - kShipTop, 320);
      pictures.push_back(t);
    }
    frame_start = now;
  }
};

Watch* g_watch = nullptr;

int entry(int argc, char** argv) {
  emu::Machine::current().set_probe(g_watch);
  return qv::main(argc, argv);
}

// Called by the wave just after it reads the arrows, every frame.
void wave_seen(const qv::WaveState& w) {
  if (w.over)
    g_watch->phase = kOver;
  else if (g_watch->phase == kFrames)
    g_watch->polls.push_back(emu::Machine::current().now());
}

void quit_window() {
  SDL_Event q{};
  q.type = SDL_QUIT;
  SDL_PushEvent(&q);
}

double since_s(std::int64_t t0) {
  return static_cast<double>(steady_ns() - t0) / 1e9;
}

// Types what a player would, through the X server; during the wave, presses
// that each start the ship moving.
void driver(Watch& w, const std::string& display, std::vector<KeyPress>& presses) {
  XClient x;
  if (!x.open(display)) {
    w.failed = true;
    quit_window();
    return;
  }
  x.pointer_to(x.screen_w() / 2, x.screen_h() / 2);  // no window manager: focus follows the pointer
  const std::int64_t t0 = steady_ns();
  while (!x.find("Quorvane") && since_s(t0) < 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto wait_until = [&](double s) {
    while (since_s(t0) < s && w.phase != kOver)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  wait_until(0.5);
  x.tap("g");
  x.tap("w");
  wait_until(10);
  for (int i = 0; i < 35; ++i) {
    x.tap("Right");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  x.tap("Return");
  while (w.phase == kStartup && since_s(t0) < 30)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> hold(80, 120), pause(180, 320);
  bool right = true;
  while (w.phase == kFrames) {
    const char* k = right ? "Right" : "Left";
    KeyPress p;
    p.right = right;
    p.sent_ns = steady_ns();
    x.key(k, true);
    p.synced_ns = steady_ns();
    std::this_thread::sleep_for(std::chrono::milliseconds(hold(rng)));
    x.key(k, false);
    if (w.phase == kFrames) presses.push_back(p);
    right = !right;
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(rng)));
  }
  while (w.phase != kOver && since_s(t0) < 90)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (w.phase != kOver) w.failed = true;
  quit_window();
}

// Each update of the window's pixels during the wave, with the ship's place.
void watcher(Watch& w, const std::string& display, std::vector<Present>& presents,
             std::atomic<bool>& stop) {
  XClient x;
  if (!x.open(display)) return;
  unsigned long win = 0;
  while (!stop && !(win = x.find("Quorvane")))
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (!win || !x.watch_damage(win)) return;
  int band_y = -1, band_h = 0, ww = 0;
  while (!stop) {
    if (!x.wait_damage(50)) continue;
    const std::int64_t t = steady_ns();
    if (w.phase != kFrames) continue;
    if (band_y < 0) {
      // The picture's last rows, where the ship's treads are: the lowest lit row.
      int wh = 0;
      host::Image all;
      if (!x.size(win, ww, wh) || !x.grab(win, 0, 0, ww, wh, all)) continue;
      const int bottom = lowest_lit_row(all);
      if (bottom < 0) continue;
      band_h = std::max(2, wh * (200 - kShipTop) / 200 / 2);
      band_y = std::max(0, bottom + 1 - band_h);
    }
    host::Image band;
    if (!x.grab(win, 0, band_y, ww, band_h, band)) continue;
    presents.push_back({t, widest_run(band)});
  }
}

}  // namespace

int live_child(const std::string& out) {
  Watch watch;
  g_watch = &watch;
  qv::waveprobe = &wave_seen;
  const char* display = std::getenv("DISPLAY");
  if (!display) return 2;

  std::vector<KeyPress> presses;
  std::vector<Present> presents;
  std::vector<AudioBuffer> audio;
  std::mutex audio_mu;
  std::atomic<bool> stop{false};
  std::thread typing(driver, std::ref(watch), std::string(display), std::ref(presses));
  std::thread looking(watcher, std::ref(watch), std::string(display), std::ref(presents),
                      std::ref(stop));

  host::Seams hooks;
  hooks.audio_rendered = [&](std::uint64_t began, std::uint64_t ended, std::uint64_t to) {
    const std::int64_t t = steady_ns();
    std::lock_guard lk(audio_mu);
    audio.push_back({began, ended, to, t});
  };
  host::Options options;
  options.scale = 4;  // 1280 x 960
  host::run_desktop(options, host::pc_settings(options), &entry, hooks);
  stop = true;
  typing.join();
  looking.join();
  qv::waveprobe = nullptr;
  g_watch = nullptr;

  std::FILE* f = std::fopen(out.c_str(), "w");
  if (!f) return 1;
  const bool ok = !watch.failed && !watch.pictures.empty() && !presents.empty();
  std::fprintf(f, "ok %d\n", ok ? 1 : 0);
  std::vector<double> offsets(watch.offsets_ns.begin(), watch.offsets_ns.end());
  const auto offset_ns = static_cast<std::int64_t>(percentile(offsets, 50));
  write_figures(f, offset_ns, watch.pictures, watch.polls, presents, presses, watch.opl, audio);
  std::fclose(f);
  return ok ? 0 : 1;
}

}  // namespace bench
