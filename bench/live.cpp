// One live run of the game in the SDL window, watched from inside: a probe on
// the PC's CPU thread, the desktop's tick and audio hooks, and a thread that
// types keys through SDL's event queue as the window system would.
//
// wave:  title, g (god mode), w, Right x 35, Enter: a campaign at rung 36,
//        eight zebs that only march; the arrows are pressed and released
//        throughout, faster during the closing white fade. Ends after the fade.
// story: title, 2: the story screen, kStorySeconds of it.
#include <SDL.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "bench.h"
#include "core/options.h"
#include "core/pc_settings.h"
#include "desktop/seams.h"
#include "game/wave.h"
#include "input/keyboard.h"
#include "machine.h"
#include "shell/shell.h"

namespace bench {

namespace {

enum Phase : int { kStartup, kFrames, kFade, kOver };

struct Usage {
  double cpu_s = 0, wall_s = 0;
};

Usage usage_now() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  Usage u;
  u.cpu_s = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
            static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  u.wall_s = static_cast<double>(steady_ns()) / 1e9;
  return u;
}

std::uint8_t key_flags() {
  return static_cast<std::uint8_t>(qv::fire | qv::left << 1 | qv::right << 2);
}

// CPU seconds of each thread of this process, by thread id.
struct ThreadTimes {
  std::map<long, std::pair<std::string, double>> by_tid;

  static ThreadTimes now() {
    ThreadTimes t;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream f(e.path() / "stat");
      std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      const auto open = all.find('('), close = all.rfind(')');
      if (open == std::string::npos || close == std::string::npos) continue;
      std::istringstream rest(all.substr(close + 2));
      std::string field;
      double utime = 0, stime = 0;
      for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stod(field);
        if (i == 15) stime = std::stod(field);
      }
      t.by_tid[std::stol(e.path().filename().string())] = {all.substr(open + 1, close - open - 1),
                                                           (utime + stime) / tick};
    }
    return t;
  }
};

// The threads' CPU seconds between two snapshots, by what they do.
std::map<std::string, double> thread_groups(const ThreadTimes& a, const ThreadTimes& b,
                                            long pc_tid) {
  std::map<std::string, double> g;
  for (const auto& [tid, nt] : b.by_tid) {
    const auto it = a.by_tid.find(tid);
    const double d = nt.second - (it == a.by_tid.end() ? 0 : it->second.second);
    const std::string& name = nt.first;
    std::string group = "other";
    if (tid == pc_tid) {
      group = "pc";
    } else if (tid == static_cast<long>(getpid())) {
      group = "window";
    } else if (name.rfind("llvmpipe", 0) == 0) {
      group = "gl";
    } else if (name.rfind("SDLAudio", 0) == 0) {
      group = "audio";
    }
    g[group] += d;
  }
  return g;
}

struct AudioBuffer {
  std::uint64_t began, ended, rendered_to;
};

// Everything the run observes. The CPU thread writes the samples; the other
// threads look only at the atomics until the run has ended.
struct Watch final : emu::Probe {
  Scenario scenario = Scenario::wave;
  std::atomic<int> phase{kStartup};
  std::atomic<std::int64_t> first_retrace_wait_ns{0};
  std::int64_t program_start_ns = 0;          // the PC starts the program
  std::atomic<std::int64_t> last_push_ns{0};  // the latest key the typist queued
  std::atomic<bool> failed{false};
  Usage begin, end;  // of the measured stretch
  ThreadTimes threads_begin, threads_end;
  long pc_tid = 0;

  std::vector<double> frame_starts;          // machine us of each wave frame
  std::vector<double> key_wave, key_fade;    // host queue to flag change, us
  std::vector<double> push_wave, push_fade;  // typist's push to flag change, us
  std::vector<std::uint64_t> opl_writes;     // machine us of register writes (389h)

  std::mutex audio_mu;
  std::vector<AudioBuffer> audio;

  // The interrupt being handled: its key's time and the flags before it.
  bool in_key = false;
  std::uint64_t key_time = 0;
  std::uint8_t flags_before = 0;

  void port_read(std::uint64_t now, std::uint16_t port, std::uint8_t) override {
    if (port == 0x3DA) {
      if (first_retrace_wait_ns == 0) first_retrace_wait_ns = steady_ns();
      if (scenario == Scenario::wave && phase == kFrames) {
        end = usage_now();
        threads_end = ThreadTimes::now();
        phase = kFade;
      }
    }
    // kbint reads port 61h to acknowledge, right after it has set its flags.
    if (port == 0x61 && in_key) {
      in_key = false;
      const int p = phase;
      if (key_flags() == flags_before || (p != kFrames && p != kFade)) return;
      const double pushed = static_cast<double>(steady_ns() - last_push_ns) / 1e3;
      (p == kFrames ? key_wave : key_fade).push_back(static_cast<double>(now - key_time));
      (p == kFrames ? push_wave : push_fade).push_back(pushed);
    }
  }

  void port_write(std::uint64_t now, std::uint16_t port, std::uint8_t) override {
    const int p = phase;
    if (port == 0x389 && (p == kFrames || p == kFade)) opl_writes.push_back(now);
  }

  void poke(std::uint64_t now, std::uint16_t seg, std::uint16_t off, std::uint16_t) override {
    if (seg != 0x40 || off != 0x9E) return;  // sethtime's first poke: a frame starts
    if (phase == kStartup) {
      pc_tid = static_cast<long>(gettid());
      threads_begin = ThreadTimes::now();
      begin = usage_now();
      phase = kFrames;
    }
    if (phase == kFrames) frame_starts.push_back(static_cast<double>(now));
  }

  void interrupt(std::uint64_t, int vector, std::uint64_t key) override {
    if (vector != 9) return;
    in_key = true;
    key_time = key;
    flags_before = key_flags();
  }
};

Watch* g_watch = nullptr;

int entry(int argc, char** argv) {
  g_watch->program_start_ns = steady_ns();
  emu::Machine::current().set_probe(g_watch);
  return qv::main(argc, argv);
}

void wave_seen(const qv::WaveState& w) {
  if (w.over) g_watch->phase = kOver;
}

void push_key(SDL_Scancode sc, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = sc;
  e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
  SDL_PushEvent(&e);
}

void tap(SDL_Scancode sc) {
  push_key(sc, true);
  push_key(sc, false);
}

// The warp screen: its line of text on row 7 of the grid, nothing above it,
// in the adapter's default palette.
bool warp_screen(const emu::Screen& s) {
  if (s.mode != emu::VideoMode::vga320x200 || !s.vram || !s.dac) return false;
  for (int i = 0; i < 320 * 60; ++i)
    if (s.vram[i] != 0) return false;
  int ink = 0;
  for (int y = 70; y < 78; ++y)
    for (int x = 90; x < 250; ++x) ink += s.vram[y * 320 + x] != 0;
  const auto& def = emu::default_palette_vga();
  return ink > 50 && std::equal(def.begin(), def.end(), s.dac);
}

// Presses and releases the grey arrows, one event at a time at uneven
// intervals, while the wave and its fade run.
void typist(Watch& w, std::atomic<bool>& stop, std::atomic<bool>& done) {
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> wave_gap(30'000, 70'000), fade_gap(6'000, 14'000);
  static constexpr std::array<std::pair<SDL_Scancode, bool>, 4> cycle = {
      {{SDL_SCANCODE_LEFT, true},
       {SDL_SCANCODE_LEFT, false},
       {SDL_SCANCODE_RIGHT, true},
       {SDL_SCANCODE_RIGHT, false}}};
  std::size_t next = 0;
  while (!stop) {
    const int p = w.phase;
    if (p == kOver) break;
    if (p != kFrames && p != kFade) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    std::this_thread::sleep_for(
        std::chrono::microseconds(p == kFrames ? wave_gap(rng) : fade_gap(rng)));
    if (w.phase == kOver || stop) break;
    w.last_push_ns = steady_ns();
    push_key(cycle[next].first, cycle[next].second);
    next = (next + 1) % cycle.size();
  }
  // Leave no arrow held.
  if (next % 2 == 1) push_key(cycle[next].first, false);
  done = true;
}

// The audio buffer that carried each write: the first one begun after the
// write was made that renders past its time. Latency to the buffer's end.
std::vector<double> sound_latencies(const std::vector<std::uint64_t>& writes,
                                    std::vector<AudioBuffer> buffers) {
  std::sort(buffers.begin(), buffers.end(),
            [](const AudioBuffer& a, const AudioBuffer& b) { return a.began < b.began; });
  std::vector<double> out;
  std::size_t j = 0;
  for (std::uint64_t t : writes) {
    while (j < buffers.size() && buffers[j].began < t) ++j;
    std::size_t k = j;
    while (k < buffers.size() && buffers[k].rendered_to <= t) ++k;
    if (k < buffers.size()) out.push_back(static_cast<double>(buffers[k].ended - t));
  }
  return out;
}

void put(std::FILE* f, const char* name, const std::vector<double>& v) {
  std::fprintf(f, "%s", name);
  for (double x : v) std::fprintf(f, " %.3f", x);
  std::fputc('\n', f);
}

}  // namespace

int live_child(Scenario scenario, bool spin, const std::string& out) {
  const std::int64_t child_start_ns = steady_ns();
  Watch watch;
  watch.scenario = scenario;
  g_watch = &watch;
  qv::waveprobe = &wave_seen;

  std::atomic<bool> stop{false}, typist_done{scenario == Scenario::story};
  std::thread typing;
  if (scenario == Scenario::wave)
    typing = std::thread(typist, std::ref(watch), std::ref(stop), std::ref(typist_done));

  enum Step { boot, wait_warp, warp, playing, quitting };
  Step step = boot;
  int rights = 0;
  host::Seams hooks;
  hooks.tick = [&](const emu::Screen& screen, std::uint64_t elapsed) {
    if (elapsed > 150'000'000 && step != quitting) {
      watch.failed = true;
      watch.phase = kOver;
    }
    switch (step) {
      case boot:  // typed ahead: the title menu reads these once it is up
        if (elapsed < 500'000) break;
        if (scenario == Scenario::wave) {
          tap(SDL_SCANCODE_G);
          tap(SDL_SCANCODE_W);
          step = wait_warp;
        } else {
          tap(SDL_SCANCODE_2);
          step = playing;
        }
        break;
      case wait_warp:
        if (warp_screen(screen)) step = warp;
        break;
      case warp:
        if (rights++ < 35) {
          tap(SDL_SCANCODE_RIGHT);
        } else {
          tap(SDL_SCANCODE_RETURN);
          step = playing;
        }
        break;
      case playing:
        if (scenario == Scenario::story && watch.phase == kFrames &&
            usage_now().wall_s - watch.begin.wall_s >= kStorySeconds) {
          watch.end = usage_now();
          watch.threads_end = ThreadTimes::now();
          watch.phase = kOver;
        }
        if (watch.phase == kOver && typist_done) {
          SDL_Event q{};
          q.type = SDL_QUIT;
          SDL_PushEvent(&q);
          step = quitting;
        }
        break;
      case quitting:
        break;
    }
    if (watch.failed && step != quitting && typist_done) {
      SDL_Event q{};
      q.type = SDL_QUIT;
      SDL_PushEvent(&q);
      step = quitting;
    }
  };
  hooks.audio_rendered = [&](std::uint64_t began, std::uint64_t ended, std::uint64_t to) {
    std::lock_guard lk(watch.audio_mu);
    watch.audio.push_back({began, ended, to});
  };

  host::Options options;
  options.spin_waits = spin;
  host::run_desktop(options, host::pc_settings(options), &entry, hooks);
  stop = true;
  if (typing.joinable()) typing.join();
  qv::waveprobe = nullptr;
  g_watch = nullptr;

  std::FILE* f = std::fopen(out.c_str(), "w");
  if (!f) return 1;
  const bool ok = !watch.failed && watch.begin.wall_s > 0 && watch.end.wall_s > watch.begin.wall_s;
  std::fprintf(f, "ok %d\n", ok ? 1 : 0);
  std::fprintf(f, "cpu_s %.6f\n", watch.end.cpu_s - watch.begin.cpu_s);
  std::fprintf(f, "wall_s %.6f\n", watch.end.wall_s - watch.begin.wall_s);
  std::fprintf(f, "child_start_ns %lld\n", static_cast<long long>(child_start_ns));
  std::fprintf(f, "program_start_ns %lld\n", static_cast<long long>(watch.program_start_ns));
  std::fprintf(f, "first_retrace_wait_ns %lld\n",
               static_cast<long long>(watch.first_retrace_wait_ns.load()));
  for (const auto& [group, cpu] :
       thread_groups(watch.threads_begin, watch.threads_end, watch.pc_tid))
    std::fprintf(f, "threads_%s %.3f\n", group.c_str(), cpu);
  {
    // The audio device's pull: buffers a second, and how often the renderer resynced.
    std::lock_guard lk(watch.audio_mu);
    if (watch.audio.size() > 1) {
      const auto& a = watch.audio;
      const double span = static_cast<double>(a.back().began - a.front().began) / 1e6;
      std::fprintf(f, "audio_buffers_per_s %.3f\n", static_cast<double>(a.size() - 1) / span);
    }
  }
  put(f, "frame_starts", watch.frame_starts);
  put(f, "key_wave", watch.key_wave);
  put(f, "key_fade", watch.key_fade);
  put(f, "push_wave", watch.push_wave);
  put(f, "push_fade", watch.push_fade);
  put(f, "sound", sound_latencies(watch.opl_writes, watch.audio));
  std::fclose(f);
  return ok ? 0 : 1;
}

}  // namespace bench
