// What the window tests share: the fixture, with an X server and a settings
// folder of the test's own; the built game as a process of its own; and the
// small DOS programs that several of them run in the window.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/render.h"
#include "dos.h"
#include "game/wave.h"
#include "support/desktop/x_display.h"
#include "support/files.h"
#include "support/process.h"

namespace qvtest {

using namespace std::chrono_literals;

class WindowTest : public XDisplayTest {
 protected:
  void SetUp() override {
    XDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The game's settings file in a folder of this test's own, never the user's.
    setenv("XDG_CONFIG_HOME", config_.path.c_str(), 1);
  }

  // Gives the window the keyboard; xdotool then types into it through the
  // X server (XTEST), as a user does.
  static void focus(const std::string& window) {
    qvproc::output("xdotool windowfocus --sync " + window);
  }
  static void xdo(const std::string& window, const std::string& keys) {
    focus(window);
    qvproc::output("xdotool " + keys);
  }
  // The game's window, given the keyboard; "" with `stop` set when none shows.
  static std::string window_or_stop(std::atomic<bool>& stop) {
    std::string w = game_window();
    if (w.empty()) {
      stop = true;
      return w;
    }
    focus(w);
    return w;
  }
  // A user who types `keys` (xdotool's words) once the game's window shows.
  static std::thread typist(std::string keys) {
    return std::thread([keys = std::move(keys)] {
      const std::string w = game_window();
      if (w.empty()) return;
      std::this_thread::sleep_for(300ms);
      xdo(w, keys);
    });
  }

  TempFolder config_{"qv-config"};
};

// ---- the built game as a process of its own

// Killed when the test leaves it running.
struct GameRun {
  pid_t pid = -1;
  std::string out, err;
  std::string stdout_text() const { return slurp(out); }

  GameRun() = default;
  GameRun(GameRun&& o) noexcept : pid(std::exchange(o.pid, -1)), out(o.out), err(o.err) {}
  GameRun& operator=(GameRun&&) = delete;
  ~GameRun() {
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

// Starts the built game in the current directory with these host options.
inline GameRun start_game(const std::vector<std::string>& options) {
  GameRun r;
  r.out = std::filesystem::absolute("stdout.txt").string();
  r.err = std::filesystem::absolute("stderr.txt").string();
  std::vector<std::string> argv = {built("quorvane")};
  argv.insert(argv.end(), options.begin(), options.end());
  r.pid = qvproc::spawn(argv, r.out, r.err);
  return r;
}

// Waits for the title menu: the start-up lines (in the file `out`) are done
// and the title has faded in.
inline bool title_up(const std::string& out) {
  if (!wait_until([&] { return slurp(out).find("Done") != std::string::npos; }, 30s)) return false;
  std::this_thread::sleep_for(2500ms);
  return true;
}

// ---- DOS programs for the window

inline std::vector<std::uint8_t> g_codes;  // read by the program's interrupt 9 handler
inline std::atomic<std::size_t> g_ncodes{0};
inline std::atomic<bool> g_stop{false};  // ends the programs that loop
inline std::atomic<int> g_retraces{0};

// Interrupt 9: records the scan code and acknowledges it.
inline void record_key() {
  g_codes.push_back(dos::inportb(0x60));
  g_ncodes = g_codes.size();
  const std::uint8_t ack = dos::inportb(0x61);
  dos::outportb(0x61, ack | 0x80);
  dos::outportb(0x61, ack);
  dos::outportb(0x20, 0x20);
}

// Ready for a fresh run of focus_program: no keys and no retraces yet.
inline void reset_focus_program() {
  g_stop = false;
  g_retraces = 0;
  g_codes.clear();
}

inline bool seen(const std::vector<std::uint8_t>& codes, std::vector<std::uint8_t> tail) {
  return std::search(codes.begin(), codes.end(), tail.begin(), tail.end()) != codes.end();
}

// Records keys until Esc is let go.
inline int key_program(int, char**) {
  const dos::Isr old = dos::getvect(9);
  dos::setvect(9, &record_key);
  while (!seen(g_codes, {0x01, 0x81})) dos::halt();
  dos::setvect(9, old);
  return 7;
}

inline void opl(std::uint8_t reg, std::uint8_t value) {
  dos::outportb(0x388, reg);
  dos::outportb(0x389, value);
}

// Waits for n retraces to begin.
inline void frames(int n) {
  for (int i = 0; i < n; ++i) {
    while (dos::inportb(0x3DA) & 8) {
    }
    while (!(dos::inportb(0x3DA) & 8)) {
    }
  }
}

// Counts retraces and records keys until told to stop.
inline int focus_program(int, char**) {
  const dos::Isr old = dos::getvect(9);
  dos::setvect(9, &record_key);
  while (!g_stop) {
    frames(1);
    ++g_retraces;
  }
  dos::setvect(9, old);
  return 0;
}

// The wave's probe: what the last frame of a wave showed.
inline std::atomic<int> g_frames{0}, g_gunx{0}, g_harpoons{0};
inline std::atomic<int> g_harpx{-1};
inline std::atomic<bool> g_over{false};

inline void probe(const qv::WaveState& w) {
  if (w.over) g_over = true;
  ++g_frames;
  g_gunx = w.gunx;
  if (w.harpx >= 0 && g_harpx < 0) ++g_harpoons;
  g_harpx = w.harpx;
}

// Clears the probe and hangs it on the game's waves.
inline void start_probe() {
  g_frames = 0;
  g_gunx = 0;
  g_harpoons = 0;
  g_harpx = -1;
  g_over = false;
  qv::waveprobe = &probe;
}

// ---- the window's picture

// The window as last drawn, from the event thread (a seam's `presented`).
struct Shown {
  std::mutex mu;
  host::Image last;
  void operator()(const host::Image& img) {
    std::lock_guard lk(mu);
    last = img;
  }
  host::Image now() {
    std::lock_guard lk(mu);
    return last;
  }
};

// White pixels (the overlays' ink) in rows [y0, y1) of a window picture.
inline int white_in(const host::Image& img, int y0, int y1) {
  int n = 0;
  for (int y = std::max(0, y0); y < std::min(img.height, y1); ++y)
    for (int x = 0; x < img.width; ++x) {
      const std::uint8_t* p = &img.rgb[static_cast<std::size_t>((y * img.width + x) * 3)];
      n += p[0] == 255 && p[1] == 255 && p[2] == 255;
    }
  return n;
}

// Saves the picture into $QV_KEEP_SHOTS, when it is set, for looking at it.
inline void keep_shot(const host::Image& img, const char* name) {
  const char* keep = std::getenv("QV_KEEP_SHOTS");
  std::string error;
  if (keep) {
    EXPECT_TRUE(host::write_png(std::string(keep) + "/" + name, img, error)) << error;
  }
}

}  // namespace qvtest
