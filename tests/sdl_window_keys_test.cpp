// Held keys and focus in the window: what the PC's keyboard interrupt sees of keys held, repeated
// or let go.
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

using SdlWindowKeys = WindowTest;

// ---- held keys and typematic repeats, as the PC's keyboard interrupt sees them
std::vector<std::uint8_t> g_sent;  // queued by the host
std::mutex g_sent_mu;

TEST_F(SdlWindowKeys, HeldKeysArriveAsMakeThenBreakWithRepeats) {
  g_codes.clear();
  g_ncodes = 0;
  g_sent.clear();
  host::Options o;
  o.scale = 1;
  o.no_sound = true;
  host::Seams seams;
  seams.key_sent = [](std::uint8_t c) {
    std::lock_guard lk(g_sent_mu);
    g_sent.push_back(c);
  };
  seams.tick = [](const emu::Screen&, std::uint64_t elapsed) {
    if (elapsed > 30'000'000) {  // give up; the checks below then fail
      SDL_Event q{};
      q.type = SDL_QUIT;
      SDL_PushEvent(&q);
    }
  };
  // Ctrl, then Right, held until the PC has seen the arrow repeat three
  // times (Ctrl's make, the arrow's, three repeats: nine codes), then let
  // go in the other order. The arrow repeats only between its own make and
  // break, however late each key arrives; Ctrl, a modifier, never repeats.
  std::thread user([] {
    const std::string w = game_window();
    if (w.empty()) return;
    std::this_thread::sleep_for(300ms);
    xdo(w, "keydown Control_L keydown Right");
    wait_until([] { return g_ncodes >= 9; }, 20s);
    xdo(w, "keyup Right keyup Control_L sleep 0.2 key Escape");
  });
  const int status = qvtest::run_window(o, &key_program, seams);
  user.join();
  EXPECT_EQ(status, 7);

  // Ctrl and Right (the game's fire and move) held together: the arrow's
  // make code repeats while held (typematic; X repeats no modifier), then
  // both break, then Esc.
  const std::vector<std::uint8_t>& c = g_codes;
  ASSERT_GE(c.size(), 14u);
  EXPECT_EQ(std::vector<std::uint8_t>(c.begin(), c.begin() + 3),
            (std::vector<std::uint8_t>{0x1D, 0xE0, 0x4D}));
  std::size_t i = 3;
  while (i + 1 < c.size() && c[i] == 0xE0 && c[i + 1] == 0x4D) i += 2;
  EXPECT_GT(i, 3u) << "no typematic repeats";
  EXPECT_EQ(std::vector<std::uint8_t>(c.begin() + static_cast<long>(i), c.end()),
            (std::vector<std::uint8_t>{0xE0, 0xCD, 0x9D, 0x01, 0x81}));
  std::lock_guard lk(g_sent_mu);
  EXPECT_EQ(g_sent, g_codes);  // every code queued arrived, in order
}

// M held by the game, then Ctrl: M's repeats are Ctrl+M, the host's mute
// key, but M stays the game's, repeating and then breaking.
TEST_F(SdlWindowKeys, HeldKeyStaysTheGamesWhenAHostKeysModifierJoins) {
  g_codes.clear();
  g_sent.clear();
  host::Options o;
  o.scale = 1;
  o.no_sound = true;
  std::thread user = typist(
      "keydown m sleep 0.1 keydown Control_L sleep 0.8 keyup m keyup Control_L sleep 0.2 key "
      "Escape");
  const int status = qvtest::run_window(o, &key_program);
  user.join();
  EXPECT_EQ(status, 7);

  const std::vector<std::uint8_t>& c = g_codes;
  ASSERT_GE(c.size(), 3u);
  EXPECT_EQ(c[0], 0x32);  // M
  std::size_t i = 1;
  while (i < c.size() && c[i] == 0x32) ++i;  // its repeats before Ctrl
  ASSERT_LT(i, c.size());
  EXPECT_EQ(c[i], 0x1D);  // Ctrl
  const std::size_t ctrl = ++i;
  while (i < c.size() && c[i] == 0x32) ++i;  // and with Ctrl held
  EXPECT_GT(i, ctrl) << "no repeats of M with Ctrl held";
  EXPECT_EQ(std::vector<std::uint8_t>(c.begin() + static_cast<long>(i), c.end()),
            (std::vector<std::uint8_t>{0xB2, 0x9D, 0x01, 0x81}));
}

// ---- focus: keys let go when the window loses it; --pause-unfocused stops the PC
TEST_F(SdlWindowKeys, FocusLossReleasesKeysAndCanPauseThePc) {
  for (const bool pause : {false, true}) {
    SCOPED_TRACE(pause ? "--pause-unfocused" : "running on unfocused");
    reset_focus_program();
    host::Options o;
    o.scale = 1;
    o.no_sound = true;
    o.pause_unfocused = pause;
    int before = 0, during = 0, after = 0;
    std::size_t unfocused_codes = 0;
    std::thread user([&] {
      const std::string w = window_or_stop(g_stop);
      if (w.empty()) return;
      qvproc::output("xdotool keydown Right");
      std::this_thread::sleep_for(500ms);
      before = g_retraces;
      // The root window takes the focus, the pointer off the game's window
      // (else its keys would still go there); the arrow stays down meanwhile.
      qvproc::output("xdotool mousemove 0 0");
      qvproc::output(
          "xdotool windowfocus --sync $(xwininfo -root | sed -n 's/.*Window id: \\([^ "
          "]*\\).*/\\1/p')");
      std::this_thread::sleep_for(1000ms);
      during = g_retraces - before;
      unfocused_codes = g_ncodes;
      focus(w);
      qvproc::output("xdotool keyup Right");
      std::this_thread::sleep_for(500ms);
      after = g_retraces;
      g_stop = true;
    });
    qvtest::run_window(o, &focus_program, host::Seams{});
    user.join();
    // The break came with the focus loss, the arrow still down (with the PC
    // paused it may wait for the PC to go on). Should the X server send the
    // held key again once focused, it is down again until its break.
    const std::vector<std::uint8_t>& c = g_codes;
    if (pause) {
      // The PC may pause between any two codes of the break.
      EXPECT_TRUE(unfocused_codes >= 2 && unfocused_codes <= 4) << unfocused_codes;
    } else {
      EXPECT_EQ(unfocused_codes, 4u);
    }
    ASSERT_GE(c.size(), 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(c.begin(), c.begin() + 4),
              (std::vector<std::uint8_t>{0xE0, 0x4D, 0xE0, 0xCD}));
    if (c.size() > 4) {
      EXPECT_EQ(std::vector<std::uint8_t>(c.end() - 2, c.end()),
                (std::vector<std::uint8_t>{0xE0, 0xCD}));
      for (std::size_t i = 4; i + 2 < c.size(); i += 2) EXPECT_EQ(c[i + 1], 0x4D) << i;
    }
    EXPECT_GT(before, 20);
    EXPECT_GT(after - before - during, 10);  // running again once focused
    if (pause) {
      EXPECT_LE(during, 3) << "the PC went on in the background";
    } else {
      EXPECT_GT(during, 40);
    }
  }
}

}  // namespace
