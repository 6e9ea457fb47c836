// A game controller in the window: a wave played with the pad, the pad's key picker, the pointer.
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

using SdlWindowPads = WindowTest;

// ---- a game controller plays a wave

TEST_F(SdlWindowPads, ControllerPlaysAWave) {
  qvtest::Scratch dir;
  start_probe();
  host::Options o;
  o.scale = 2;
  o.no_sound = true;

  // The pad's script, step by step as the wave shows it has happened.
  enum Step { plug, start, wait_wave, stick_right, dpad_left, fire, unplug, look, done };
  struct Plan {
    Step step = plug;
    std::uint64_t since = 0;
    int gun_start = 0, gun_right = 0, gun_left = 0, harpoons = 0;
    host::Image window;
    std::uint8_t border[3] = {};
    bool attached = false;
    std::size_t sent_before_unplug = 0;
  } plan;
  std::vector<std::uint8_t> sent;
  qvtest::VirtualPad pad;
  host::Seams seams;
  seams.key_sent = [&](std::uint8_t c) { sent.push_back(c); };
  seams.sharp_scaling = 1;  // as on a GPU
  seams.presented = [&](const host::Image& img) {
    if (plan.step == look) plan.window = img;
  };
  seams.tick = [&](const emu::Screen& screen, std::uint64_t now) {
    auto next = [&](Step s) {
      plan.step = s;
      plan.since = now;
    };
    const std::uint64_t in_step = now - plan.since;
    switch (plan.step) {
      case plug:
        plan.attached = pad.attach();
        next(plan.attached ? start : done);
        break;
      case start:  // typed ahead: the title menu reads it when it is up
        if (in_step > 300'000) pad.button(SDL_CONTROLLER_BUTTON_START, true);
        if (in_step > 400'000) {
          pad.button(SDL_CONTROLLER_BUTTON_START, false);
          next(wait_wave);
        }
        break;
      case wait_wave:
        if (g_frames > 30) {
          plan.gun_start = g_gunx;
          pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
          next(stick_right);
        }
        break;
      case stick_right:
        if (in_step > 500'000) {
          pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
          plan.gun_right = g_gunx;
          pad.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
          next(dpad_left);
        }
        break;
      case dpad_left:
        if (in_step > 300'000) {
          pad.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
          plan.gun_left = g_gunx;
          plan.harpoons = g_harpoons;
          pad.button(SDL_CONTROLLER_BUTTON_A, true);
          next(fire);
        }
        break;
      case fire:
        if (in_step > 200'000) {
          pad.button(SDL_CONTROLLER_BUTTON_A, false);
          plan.harpoons = g_harpoons - plan.harpoons;
          for (int i = 0; i < 3; ++i) plan.border[i] = host::dac8(screen.dac[i]);
          pad.button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
          next(unplug);
        }
        break;
      case unplug:  // with the d-pad held: the arrow must be let go
        if (in_step > 200'000) {
          plan.sent_before_unplug = sent.size();
          pad.detach();
          next(look);
        }
        break;
      case look:
        if (!plan.window.rgb.empty() || in_step > 2'000'000) next(done);
        break;
      case done: {
        SDL_Event q{};
        q.type = SDL_QUIT;
        SDL_PushEvent(&q);
        break;
      }
    }
    if (now > 60'000'000) next(done);
  };
  qvtest::run_window(o, &qv::main, seams);
  qv::waveprobe = nullptr;

  ASSERT_TRUE(plan.attached) << SDL_GetError();
  ASSERT_GT(g_frames, 30) << "the wave never started";
  EXPECT_GT(plan.gun_right, plan.gun_start + 10);  // the stick moved the gun right
  EXPECT_LT(plan.gun_left, plan.gun_right - 5);    // the d-pad moved it back left
  EXPECT_GE(plan.harpoons, 1);                     // A fired
  // A make code, and later its break.
  auto pressed = [&](std::vector<std::uint8_t> make, std::vector<std::uint8_t> brk) {
    auto m = std::search(sent.begin(), sent.end(), make.begin(), make.end());
    return m != sent.end() && std::search(m, sent.end(), brk.begin(), brk.end()) != sent.end();
  };
  EXPECT_TRUE(pressed({0x02}, {0x82}));  // Start: key 1
  EXPECT_TRUE(pressed({0xE0, 0x4D}, {0xE0, 0xCD}));
  EXPECT_TRUE(pressed({0xE0, 0x4B}, {0xE0, 0xCB}));
  EXPECT_TRUE(pressed({0x1D}, {0x9D}));
  ASSERT_GE(plan.sent_before_unplug, 2u);
  EXPECT_EQ(std::vector<std::uint8_t>(sent.begin() + static_cast<long>(plan.sent_before_unplug) - 2,
                                      sent.begin() + static_cast<long>(plan.sent_before_unplug)),
            (std::vector<std::uint8_t>{0xE0, 0x4D}));  // the held d-pad right
  EXPECT_EQ(std::vector<std::uint8_t>(sent.begin() + static_cast<long>(plan.sent_before_unplug),
                                      sent.end()),
            (std::vector<std::uint8_t>{0xE0, 0xCD}));  // let go as the pad went

  // The window: the wave at 4:3 in the middle, the border in DAC entry 0's colour.
  ASSERT_FALSE(plan.window.rgb.empty());
  std::string error;
  ASSERT_TRUE(host::write_png(dir.file("window.png"), plan.window, error)) << error;
  if (const char* keep = std::getenv("QV_KEEP_SHOTS")) {
    std::filesystem::copy_file(dir.file("window.png"), std::string(keep) + "/sdl-pad-window.png",
                               std::filesystem::copy_options::overwrite_existing);
  }
  EXPECT_EQ(plan.window.width, 640);
  EXPECT_EQ(plan.window.height, 480);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(plan.window.rgb[static_cast<std::size_t>(i)], plan.border[i]);
}

// ---- the pad alone, extra keys from the settings, the pointer

// The pad's left shoulder opens the host's key picker: the d-pad moves its
// highlight, A types the key (3), B closes it; Z, bound to Ctrl in the
// settings, fires while the program holds the keyboard. The pointer hides
// once still over the game and shows again when it moves.
TEST_F(SdlWindowPads, PadPickerExtraKeysAndThePointer) {
  g_codes.clear();
  host::Options o;
  o.scale = 2;
  o.no_sound = true;
  host::Settings player;
  player.keys.push_back({0x1D, "Z", 7});
  qvtest::VirtualPad pad;
  std::mutex mu;
  host::Image picker_shown;
  bool attached = false, hidden = false, shown_again = false;
  int step = 0, held = -1;
  std::uint64_t at = 0;
  std::atomic<bool> moved{false};
  host::Seams seams;
  seams.presented = [&](const host::Image& img) {
    std::lock_guard lk(mu);
    if (step >= 2 && step < 5) picker_shown = img;
  };
  seams.tick = [&](const emu::Screen&, std::uint64_t now) {
    auto after = [&](std::uint64_t us) { return now - at > us; };
    auto next = [&] {
      ++step;
      at = now;
    };
    // A button held for a tick or more: SDL reads the virtual pad's state.
    auto press = [&](int b) {
      pad.button(b, true);
      held = b;
      next();
    };
    std::lock_guard lk(mu);
    if (held >= 0 && after(80'000)) {
      pad.button(held, false);
      held = -1;
    }
    if (step == 0 && after(1'500'000)) {
      attached = pad.attach();
      next();
    } else if (step == 1 && after(500'000)) {
      press(SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    } else if ((step == 2 || step == 3) && after(200'000)) {
      press(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);  // 1 -> 2 -> 3
    } else if (step == 4 && after(200'000)) {
      press(SDL_CONTROLLER_BUTTON_A);
    } else if (step == 5 && after(200'000)) {
      press(SDL_CONTROLLER_BUTTON_B);  // the picker closed
    } else if (step == 6 && after(1'800'000)) {
      hidden = SDL_ShowCursor(SDL_QUERY) == SDL_DISABLE;
      next();
    } else if (step == 7 && moved && after(300'000)) {
      shown_again = SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE;
      next();
    }
    if (now > 30'000'000) {
      SDL_Event q{};
      q.type = SDL_QUIT;
      SDL_PushEvent(&q);
    }
  };
  std::thread user([&] {
    const std::string w = qvtest::game_window();
    if (w.empty()) return;
    focus(w);
    qvproc::output("xdotool mousemove --window " + w + " 300 200");
    std::this_thread::sleep_for(300ms);
    qvproc::output("xdotool key z");
    // The pointer left still over the window until it has been looked at.
    qvtest::wait_until(
        [&] {
          std::lock_guard lk(mu);
          return step >= 7;
        },
        20s);
    qvproc::output("xdotool mousemove --window " + w + " 320 220");
    moved = true;
    qvtest::wait_until(
        [&] {
          std::lock_guard lk(mu);
          return step >= 8;
        },
        5s);
    qvproc::output("xdotool key Escape");
  });
  qvtest::Scratch dir(false);  // where the window is written on quit
  const int status = qvtest::run_window(o, &key_program, seams, player, dir.file("test.conf"));
  user.join();
  ASSERT_TRUE(attached) << SDL_GetError();
  EXPECT_EQ(status, 7);
  // Z as Ctrl (and nothing of its own), then the picker's 3 and Esc.
  EXPECT_EQ(g_codes, (std::vector<std::uint8_t>{0x1D, 0x9D, 0x04, 0x84, 0x01, 0x81}));
  // The picker's highlight, drawn by the host, over the bottom of the window.
  int marked = 0;
  for (std::size_t i = 0; i + 2 < picker_shown.rgb.size(); i += 3)
    marked += picker_shown.rgb[i] == 40 && picker_shown.rgb[i + 1] == 80 &&
              picker_shown.rgb[i + 2] == 200;
  EXPECT_GT(marked, 100);
  keep_shot(picker_shown, "sdl-pad-picker.png");
  EXPECT_TRUE(hidden) << "the pointer stayed over the game";
  EXPECT_TRUE(shown_again) << "the pointer did not come back";
}

// The settings file through the game itself: written on first start, its
// bad lines named, the window's size and the volume kept on quit and the
// size restored, unless --scale asks otherwise.

}  // namespace
