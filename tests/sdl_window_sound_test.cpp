// The sound card in the window: present with an audio device, absent without one or with
// --no-sound; the host keys that toggle fullscreen and mute.
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "desktop/seams.h"
#include "desktop/view.h"
#include "dos.h"
#include "game/wave.h"
#include "gfx/font.h"
#include "screens/hiscore.h"
#include "shell/shell.h"
#include "support/desktop/virtual_pad.h"
#include "support/desktop/window_run.h"
#include "support/desktop/window_test.h"
#include "support/desktop/x_display.h"
#include "support/harness.h"
#include "support/process.h"

namespace {

using namespace qvtest;

using SdlWindowSound = WindowTest;

// ---- the sound card: present with an audio device, absent without one or with --no-sound
// A half-second tone on channel 0; 3 when there is no card.
std::atomic<bool> g_hold{false};  // the tone waits while set

int tone_program(int, char**) {
  if (dos::inportb(0x388) == 0xFF) return 3;
  frames(10);
  while (g_hold) frames(1);
  const std::uint8_t regs[][2] = {{0x20, 0x01}, {0x40, 0x10}, {0x60, 0xF0}, {0x80, 0x77},
                                  {0x23, 0x01}, {0x43, 0x00}, {0x63, 0xF0}, {0x83, 0x77},
                                  {0xA0, 0x98}, {0xB0, 0x31}};
  for (const auto& r : regs) opl(r[0], r[1]);
  frames(35);
  opl(0xB0, 0x11);
  frames(20);
  return 0;
}

// SDL's audio goes to a file in `dir`, whose name it returns.
std::string disk_audio(const qvtest::Scratch& dir) {
  std::string raw = dir.file("audio.raw");
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  return raw;
}

TEST_F(SdlWindowSound, SoundCardPlaysThroughTheAudioDevice) {
  qvtest::Scratch dir(false);
  const std::string raw = disk_audio(dir);
  host::Options o;
  o.scale = 1;
  EXPECT_EQ(qvtest::run_window(o, &tone_program), 0);
  const std::string bytes = slurp(raw);
  const std::size_t n = bytes.size() / 2;
  ASSERT_GT(n, 49716u / 2) << "the device played less than half a second";
  auto sample = [&](std::size_t i) {
    return static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                     static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8);
  };
  int peak = 0, opening = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const int v = std::abs(sample(i));
    peak = std::max(peak, v);
    if (i < 49716 / 20) opening = std::max(opening, v);
  }
  std::size_t first = n, last = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::abs(sample(i)) > 300) {
      first = std::min(first, i);
      last = i;
    }
  }
  // Keyed on after 10 frames, off 35 frames (0.5 s) later, then its release.
  EXPECT_GT(first, 49716u / 10);
  EXPECT_GT(last - first, 49716u * 40 / 100);
  EXPECT_LT(last - first, 49716u * 85 / 100);
  EXPECT_GT(peak, 1000);    // the tone
  EXPECT_LT(opening, 100);  // silence before the note is keyed on
}

// Alt+Enter and F11 (fullscreen), F6 and Ctrl+M (sound), F7 and F8 (volume),
// F9 and Pause (pause) and F12 are the host's: the game never sees them.
TEST_F(SdlWindowSound, HostKeysToggleFullscreenAndMute) {
  qvtest::Scratch dir(false);
  const std::string raw = disk_audio(dir);
  host::Options o;
  o.scale = 2;
  std::mutex mu;
  std::vector<std::uint8_t> sent;
  int width = 0;
  bool went_full = false, came_back = false, f11_full = false;
  host::Seams seams;
  seams.key_sent = [&](std::uint8_t c) {
    std::lock_guard lk(mu);
    sent.push_back(c);
  };
  bool pointer_hidden = false;  // while fullscreen, the pointer still
  seams.tick = [&](const emu::Screen&, std::uint64_t) {
    std::lock_guard lk(mu);
    if (width == 1280 && SDL_ShowCursor(SDL_QUERY) == SDL_DISABLE) pointer_hidden = true;
  };
  seams.presented = [&](const host::Image& img) {
    std::lock_guard lk(mu);
    width = img.width;
    if (img.width == 1280 && img.height == 1024) went_full = true;
    if (went_full && img.width == 640 && img.height == 480) came_back = true;
  };
  auto width_is = [&](int w) {
    return qvtest::wait_until(
        [&] {
          std::lock_guard lk(mu);
          return width == w;
        },
        5s);
  };
  g_hold = true;
  std::thread user([&] {
    const std::string w = qvtest::game_window();
    if (w.empty()) {
      g_hold = false;
      return;
    }
    focus(w);
    width_is(640);
    qvproc::output("xdotool key alt+Return");
    width_is(1280);
    qvproc::output("xdotool key alt+Return");
    width_is(640);
    focus(w);
    qvproc::output("xdotool key F11");
    f11_full = width_is(1280);
    std::this_thread::sleep_for(2s);  // the pointer hides once still
    qvproc::output("xdotool key F11");
    width_is(640);
    focus(w);
    qvproc::output(
        "xdotool key F9 sleep 0.1 key F9 sleep 0.1 key Pause sleep 0.1 key Pause sleep 0.1 key F7 "
        "sleep 0.1 key F8 sleep 0.1 key F6 sleep 0.1 key ctrl+m sleep 0.1 key F6 sleep 0.1 key "
        "F12");
    std::this_thread::sleep_for(300ms);
    g_hold = false;  // the tone, muted
  });
  EXPECT_EQ(qvtest::run_window(o, &tone_program, seams), 0);
  user.join();
  EXPECT_TRUE(went_full);
  EXPECT_TRUE(came_back);
  EXPECT_TRUE(f11_full);
  EXPECT_TRUE(pointer_hidden);
  for (std::uint8_t never : {0x1C, 0x9C, 0x57, 0xD7, 0x58, 0xD8, 0x32, 0xB2, 0x40, 0xC0, 0x41, 0xC1,
                             0x42, 0xC2, 0x43, 0xC3, 0xE1, 0x45}) {
    EXPECT_EQ(std::count(sent.begin(), sent.end(), never), 0) << int{never};
  }
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 0x38), 2);  // Alt itself does reach it
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 0x1D), 1);
  EXPECT_GT(dir.read("quorvane-000.png").size(), 100u);
  const std::string bytes = slurp(raw);
  ASSERT_GT(bytes.size(), 49716u);
  EXPECT_EQ(bytes.find_first_not_of('\0'), std::string::npos) << "not muted";
}

TEST_F(SdlWindowSound, NoSoundCardWithoutAudioOrWithNoSound) {
  const struct {
    const char* driver;
    bool no_sound;
  } cases[] = {{"dummy", true}, {"no-such-audio-driver", false}};
  for (const auto& c : cases) {
    setenv("SDL_AUDIODRIVER", c.driver, 1);
    host::Options o;
    o.scale = 1;
    o.no_sound = c.no_sound;
    EXPECT_EQ(qvtest::run_window(o, &tone_program), 3) << c.driver;
  }
}

}  // namespace
