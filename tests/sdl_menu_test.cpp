// The host's keys card and pause menu under a window manager: the card on
// a first start, F1, the menu's restart and its keys of the player's own,
// and a replay that ends by itself.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/overlay.h"
#include "core/settings.h"
#include "desktop/seams.h"
#include "game/wave.h"
#include "shell/shell.h"
#include "support/desktop/virtual_pad.h"
#include "support/desktop/window_manager.h"
#include "support/desktop/window_run.h"
#include "support/desktop/window_test.h"
#include "support/desktop/x_display.h"
#include "support/files.h"
#include "support/hitable.h"

namespace {

using namespace qvtest;

using SdlMenu = ManagedDisplayTest;

void quit_window() {
  SDL_Event q{};
  q.type = SDL_QUIT;
  SDL_PushEvent(&q);
}

// The installed game: its first start shows the card, which takes the
// first key (3 does not quit); the second start has none.
TEST_F(SdlMenu, KeysCardOnTheFirstStartOnly) {
  Scratch dir;
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    GameRun game = start_game({"--no-sound"});
    const std::string w = game_window();
    ASSERT_FALSE(w.empty()) << slurp(game.err);
    ASSERT_TRUE(title_up(game.out));
    xdo(w, "key 3");
    if (start == 1) {
      std::this_thread::sleep_for(1500ms);
      EXPECT_EQ(waitpid(game.pid, nullptr, WNOHANG), 0) << "the card's key reached the game";
      xdo(w, "key 3");
    }
    EXPECT_EQ(qvproc::wait_exit(game.pid, 20s), 0) << slurp(game.err);
  }
}

// Over the picture: the first start's card lets the PC run behind it and
// goes with a key the PC never sees; F1 brings it back and stops the PC
// until a key puts it away.
TEST_F(SdlMenu, TheCardOverThePictureAndF1) {
  reset_focus_program();
  host::Options o;
  o.scale = 2;
  o.no_sound = true;
  host::Settings player;
  player.first_start = true;
  Shown shown;
  host::Seams seams;
  seams.presented = std::ref(shown);
  host::Image card, gone, again, after;
  int under_card = 0, held_from = 0, held_to = 0, resumed_from = 0, resumed_to = 0;
  std::thread user([&] {
    const std::string w = window_or_stop(g_stop);
    if (w.empty()) return;
    const int first = g_retraces;
    std::this_thread::sleep_for(600ms);
    under_card = g_retraces - first;
    card = shown.now();
    xdo(w, "key a sleep 0.3");
    gone = shown.now();
    xdo(w, "key F1 sleep 0.3");
    again = shown.now();
    held_from = g_retraces;
    std::this_thread::sleep_for(500ms);
    held_to = g_retraces;
    xdo(w, "key b sleep 0.3");
    after = shown.now();
    resumed_from = g_retraces;
    std::this_thread::sleep_for(500ms);
    resumed_to = g_retraces;
    g_stop = true;
  });
  EXPECT_EQ(run_window(o, &focus_program, seams, player), 0);
  user.join();
  ASSERT_EQ(card.width, 640);
  EXPECT_GT(white_in(card, 100, 380), 1000) << "no card";
  EXPECT_GT(under_card, 20) << "the first start's card stopped the PC";
  EXPECT_EQ(white_in(gone, 0, 480), 0);
  EXPECT_GT(white_in(again, 100, 380), 1000) << "F1 brought no card";
  EXPECT_LE(held_to - held_from, 1) << "the PC ran under F1's card";
  EXPECT_EQ(white_in(after, 0, 480), 0);
  EXPECT_GT(resumed_to - resumed_from, 20);
  EXPECT_TRUE(g_codes.empty()) << "a key of the card's reached the PC";
  keep_shot(card, "sdl-keys-card.png");
}

// A replay never shows the card, plays its keys, says it has ended and
// closes by itself with status 0.
TEST_F(SdlMenu, AReplayEndsAndClosesItself) {
  g_stop = false;
  g_codes.clear();
  host::Options o;
  o.scale = 2;
  o.no_sound = true;
  host::Settings player;
  player.first_start = true;
  std::mutex mu;
  std::vector<std::pair<double, int>> whites;  // seconds since the start, white pixels
  const auto began = std::chrono::steady_clock::now();
  bool gave_up = false;
  host::Seams seams;
  seams.presented = [&](const host::Image& img) {
    std::lock_guard lk(mu);
    const std::chrono::duration<double> t = std::chrono::steady_clock::now() - began;
    whites.emplace_back(t.count(), white_in(img, 0, img.height));
  };
  seams.tick = [&](const emu::Screen&, std::uint64_t elapsed) {
    if (elapsed > 30'000'000 && !gave_up) {  // the checks below then fail
      gave_up = true;
      quit_window();
    }
  };
  const int status = host::run_desktop(o, host::pc_settings(o), &focus_program, seams, player, {},
                                       "0.5 scan 1E\n0.6 scan 9E\n");
  g_stop = true;
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(gave_up) << "the replay did not end";
  EXPECT_EQ(g_codes, (std::vector<std::uint8_t>{0x1E, 0x9E}));
  // Nothing over the picture until the end is said, after the last key.
  const auto said = std::find_if(whites.begin(), whites.end(),
                                 [](const std::pair<double, int>& w) { return w.second > 200; });
  ASSERT_NE(said, whites.end()) << "the end was not said";
  EXPECT_GT(said->first, 2.0);
  for (auto w = whites.begin(); w != said; ++w) EXPECT_EQ(w->second, 0) << w->first;
}

// The installed program: a replay recorded headless, shown in the window,
// plays to its last key and closes by itself with status 0, with no key.
TEST_F(SdlMenu, TheProgramsReplayClosesByItself) {
  Scratch dir;
  std::ofstream(dir.file("keys.txt")) << "6 press 2\n+3 press space\n";  // the story and back
  ASSERT_EQ(qvproc::run({built("quorvane"), "--headless", "--no-sound", "--script",
                         dir.file("keys.txt"), "--record", dir.file("r.replay")},
                        dir.file("h.out"), dir.file("h.err")),
            124);  // waiting for a key the script has not
  const auto began = std::chrono::steady_clock::now();
  GameRun game = start_game({"--replay", dir.file("r.replay"), "--record", dir.file("w.replay")});
  EXPECT_EQ(qvproc::wait_exit(game.pid, 40s), 0) << slurp(game.err);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
  EXPECT_GT(took.count(), 9.0) << "closed before its last key";
  EXPECT_EQ(slurp(dir.file("w.replay")), slurp(dir.file("r.replay")));
}

// The menu's restart in the middle of a wave: the PC starts afresh (its
// start-up lines again) to the title as it was, the table as it was.
TEST_F(SdlMenu, RestartGivesTheTitleAndKeepsTheTable) {
  Scratch dir;
  const auto table = bytesof({{"Kept", 900}, {"Also", 450}});
  dir.write("qorvan.hi", table);
  start_probe();
  host::Options o;
  o.scale = 2;
  o.no_sound = true;
  const std::string out = dir.file("stdout.txt");
  std::mutex mu;
  emu::VideoMode mode = emu::VideoMode::text80x25;
  std::vector<std::uint8_t> vram;
  bool own_keyboard = false;
  host::Seams seams;
  seams.tick = [&](const emu::Screen& s, std::uint64_t) {
    std::lock_guard lk(mu);
    mode = s.mode;
    own_keyboard = s.own_keyboard;
    if (s.vram) vram.assign(s.vram, s.vram + 64000);
  };
  auto screen = [&] {
    std::lock_guard lk(mu);
    return std::make_tuple(mode, own_keyboard, vram);
  };
  auto starts = [&] {
    const std::string text = slurp(out);
    int n = 0;
    for (auto at = text.find("images...Done"); at != std::string::npos;
         at = text.find("images...Done", at + 1))
      ++n;
    return n;
  };
  std::vector<std::uint8_t> title, title_again;
  bool in_wave = false, started_again = false;
  std::thread user([&] {
    const std::string w = game_window();
    if (w.empty()) return;
    focus(w);
    if (!title_up(out)) return;
    title = std::get<2>(screen());
    xdo(w, "key 1");
    in_wave = wait_until([] { return g_frames > 30; }, 20s) && std::get<1>(screen());
    xdo(w, "key F9 sleep 0.3 key Down sleep 0.1 key Return");
    started_again = wait_until([&] { return starts() == 2; }, 20s);
    std::this_thread::sleep_for(3500ms);  // the title faded in
    const auto [m, own, v] = screen();
    if (m == emu::VideoMode::vga320x200 && !own) title_again = v;
    xdo(w, "key 3");
  });
  int status = -1;
  {
    qvproc::Capture capture(1, out);
    status = run_window(o, &qv::main, seams);
  }
  user.join();
  qv::waveprobe = nullptr;
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(in_wave);
  EXPECT_TRUE(started_again) << slurp(out);
  ASSERT_EQ(title.size(), 64000u);
  EXPECT_EQ(title_again, title) << "not the title after the restart";
  EXPECT_EQ(dir.read("qorvan.hi"), table);
  EXPECT_NE(slurp(out).find("Hope you enjoyed Quorvane!"), std::string::npos);
}

// The menu's keys screen: a key bound to Left lands in the settings file
// in its [keys] line and moves the gun; a host key is refused, and one
// bound then removed leaves the line as it was.
TEST_F(SdlMenu, AKeyBoundInTheMenuIsWrittenAndMovesTheGun) {
  Scratch dir;
  const std::string conf = config_.file("quorvane.conf");
  const std::string defaults = host::settings_text(host::Settings{});
  std::ofstream(conf) << defaults;
  start_probe();
  host::Options o;
  o.scale = 2;
  o.no_sound = true;
  const std::string out = dir.file("stdout.txt");
  std::atomic<bool> quit{false};
  host::Seams seams;
  seams.tick = [&](const emu::Screen&, std::uint64_t elapsed) {
    if (quit.exchange(false) || elapsed > 90'000'000) quit_window();
  };
  std::string written;
  int before = -1, moved = -1;
  std::thread user([&] {
    const std::string w = window_or_stop(quit);
    if (w.empty()) return;
    if (!title_up(out)) {
      quit = true;
      return;
    }
    // Keys... (the fifth row), then Left (its second): F11 refused, A and
    // Q bound, Q removed again (Delete), back and resumed.
    xdo(w,
        "key F9 sleep 0.2 key Down Down Down Down Return sleep 0.2 key Down Return sleep 0.1 "
        "key F11 sleep 0.2 key a sleep 0.2 key Return sleep 0.1 key q sleep 0.2 key Delete sleep "
        "0.2 key Escape sleep 0.1 key Escape sleep 0.3");
    written = slurp(conf);
    xdo(w, "key 1");
    if (wait_until([] { return g_frames > 30; }, 20s)) {
      before = g_gunx;
      xdo(w, "keydown a sleep 0.6 keyup a sleep 0.1");
      moved = g_gunx;
    }
    quit = true;
  });
  {
    qvproc::Capture capture(1, out);
    host::Settings player;
    run_window(o, &qv::main, seams, player, conf);
  }
  user.join();
  qv::waveprobe = nullptr;
  std::string want = defaults;
  want.replace(want.find("\nleft =\n"), 8, "\nleft = A\n");
  EXPECT_EQ(written, want);  // that line alone, F11 and Q in none
  ASSERT_GE(before, 0) << "no wave";
  EXPECT_LT(moved, before - 10) << "A did not move the gun left";
}

// The menu by a controller alone: Start held opens it (and stops the PC,
// with no key 1 for the game), the d-pad and A reach the keys screen, where
// the pad's X becomes Esc, and B goes back and closes it; then X types Esc.
// The mouse: a click on the menu's last row quits.
TEST_F(SdlMenu, APadAndTheMouseDriveTheMenu) {
  reset_focus_program();
  const std::string conf = config_.file("quorvane.conf");
  std::ofstream(conf) << host::settings_text(host::Settings{});
  host::Options o;
  o.scale = 2;
  o.no_sound = true;
  VirtualPad pad;
  bool attached = false;
  std::atomic<bool> pad_done{false};
  int before_menu = 0, opened = -1, still = -1;
  // Presses of 50 ms, each (button, ms since the start); Start is held 900 ms.
  std::vector<std::pair<int, int>> presses = {{SDL_CONTROLLER_BUTTON_DPAD_DOWN, 2300},
                                              {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 2450},
                                              {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 2600},
                                              {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 2750},
                                              {SDL_CONTROLLER_BUTTON_A, 2900}};  // Keys...
  for (int i = 0; i < 10; ++i)  // down to Esc, the eleventh row
    presses.push_back({SDL_CONTROLLER_BUTTON_DPAD_DOWN, 3100 + 150 * i});
  presses.insert(presses.end(), {{SDL_CONTROLLER_BUTTON_A, 4700},
                                 {SDL_CONTROLLER_BUTTON_X, 4900},  // bound to Esc
                                 {SDL_CONTROLLER_BUTTON_B, 5100},  // back
                                 {SDL_CONTROLLER_BUTTON_B, 5300},  // closed
                                 {SDL_CONTROLLER_BUTTON_X, 5800}});
  host::Seams seams;
  seams.tick = [&](const emu::Screen&, std::uint64_t now_us) {
    const int ms = static_cast<int>(now_us / 1000);
    if (!attached && ms > 500) attached = pad.attach();
    if (!attached) return;
    if (ms > 1000 && ms < 1900) pad.button(SDL_CONTROLLER_BUTTON_START, true);
    if (ms >= 1900) pad.button(SDL_CONTROLLER_BUTTON_START, false);
    if (ms > 900 && ms < 1000) before_menu = g_retraces;
    if (opened < 0 && ms > 1700) opened = g_retraces;
    if (still < 0 && ms > 2200) still = g_retraces;
    std::map<int, bool> down;
    for (const auto& [button, at] : presses) down[button] |= ms >= at && ms < at + 50;
    for (const auto& [button, d] : down) pad.button(button, d);
    if (ms > 6200) pad_done = true;
  };
  bool quit_by_click = false;
  std::atomic<bool> ended{false};
  std::thread user([&] {
    const std::string w = game_window();
    if (w.empty() || !wait_until([&] { return pad_done.load(); }, 20s)) {
      g_stop = true;
      return;
    }
    focus(w);
    // The menu's last row, Quit, in a 640 x 480 window at twice the overlay scale.
    std::vector<std::string> rows(9, "row");
    const host::Overlay menu = host::list_box({"PAUSED"}, rows, 0, 2);
    int y = 0;
    while (host::list_row_at({"PAUSED"}, 9, 2, y) != 8) ++y;
    xdo(w, "key F9 sleep 0.3 mousemove --window " + w + " 320 " +
               std::to_string((480 - menu.h) / 2 + y + 8) + " sleep 0.2 click 1");
    quit_by_click = wait_until([&] { return ended.load(); }, 5s);
    g_stop = true;
  });
  const int status = run_window(o, &focus_program, seams, {}, conf);
  ended = true;
  user.join();
  ASSERT_TRUE(attached) << SDL_GetError();
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(quit_by_click) << "a click on Quit did not quit";
  EXPECT_GT(opened - before_menu, 20) << "the PC was stopped before Start was held long";
  EXPECT_LE(still - opened, 1) << "the PC ran on under the menu";
  EXPECT_EQ(std::count(g_codes.begin(), g_codes.end(), 0x02), 0) << "held Start typed 1";
  EXPECT_TRUE(seen(g_codes, {0x01, 0x81})) << "X bound to Esc typed no Esc";
  EXPECT_EQ(std::count(g_codes.begin(), g_codes.end(), 0x1D), 0) << "X still fired";
  EXPECT_NE(slurp(conf).find("\nesc = Pad x\n"), std::string::npos) << slurp(conf);
}

}  // namespace
