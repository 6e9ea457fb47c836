// The picture in the window: 4:3 with the overscan border, redrawn where it changed, and the
// host's pause and volume drawn over it.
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

#include "desktop/crt.h"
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

using SdlWindowPicture = WindowTest;

// ---- the picture: 4:3, letterboxed, the border in DAC entry 0 (VGA overscan)

bool g_text = false;

// DAC entry 0 red; the left half white (15) in mode 13h or grey (7) in text
// mode, the right half blue (1).
int picture_program(int, char**) {
  if (g_text) {
    std::uint8_t* text = dos::mkfp(0xB800, 0);
    for (int i = 0; i < 80 * 25; ++i) {
      text[2 * i] = ' ';
      text[2 * i + 1] = i % 80 < 40 ? 0x70 : 0x10;
    }
  } else {
    dos::Regs r;
    r.ax = 0x0013;
    dos::int86(0x10, r);
    std::uint8_t* vram = dos::mkfp(0xA000, 0);
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) vram[y * 320 + x] = x < 160 ? 15 : 1;
    }
  }
  dos::outportb(0x3C8, 0);
  dos::outportb(0x3C9, 63);
  dos::outportb(0x3C9, 0);
  dos::outportb(0x3C9, 0);
  for (int i = 0; i < 70 * 20 && !g_stop; ++i) frames(1);
  return 0;
}

TEST_F(SdlWindowPicture, PictureIsFourThreeWithTheOverscanBorder) {
  // Drawn by the CPU unless a GPU renderer is asked for; GL through llvmpipe
  // (all an X server of our own has) is given up for the CPU when only
  // probed for.
  const struct {
    bool text, no_border, integer, sharp;
    host::ViewRect picture;  // in an 800 x 480 window
    const char* renderer = "auto";
    int gpu_device = 0;
  } cases[] = {{false, false, false, false, {80, 0, 640, 480}},
               {false, true, false, false, {80, 0, 640, 480}},
               {false, false, false, true, {80, 0, 640, 480}},
               {false, false, true, false, {133, 40, 533, 400}},  // 2 rows a row, at 4:3
               {true, false, false, false, {80, 0, 640, 480}},    // 640 x 200 text at 4:3
               {true, false, true, false, {133, 40, 533, 400}},
               {false, false, false, false, {80, 0, 640, 480}, "gpu"},
               {true, false, true, false, {133, 40, 533, 400}, "gpu"},
               {false, false, false, false, {80, 0, 640, 480}, "auto", 1}};
  for (const auto& c : cases) {
    g_stop = false;
    g_text = c.text;
    host::Options o;
    o.scale = 2;
    o.no_sound = true;
    o.no_border = c.no_border;
    o.integer_scaling = c.integer;
    o.renderer = c.renderer;
    host::Image seen;
    host::Seams seams;
    seams.sharp_scaling = c.sharp ? 1 : 0;
    seams.gpu_device = c.gpu_device;
    std::string drawing;
    seams.drawing = [&](const std::string& how) { drawing = how; };
    seams.presented = [&](const host::Image& img) {
      if (img.width == 800 && img.height == 480) {  // only after the resize
        seen = img;
        g_stop = true;
      }
    };
    std::thread user([&] {
      const std::string w = qvtest::game_window();
      if (w.empty()) return;
      // Again until it shows, should the first be lost.
      for (int i = 0; i < 10 && !g_stop; ++i) {
        std::this_thread::sleep_for(300ms);
        qvproc::output("xdotool windowsize --sync " + w + " 800 480");
        qvtest::wait_until([] { return g_stop.load(); }, 1s);
      }
    });
    qvtest::run_window(o, &picture_program, seams);
    user.join();
    ASSERT_EQ(seen.width, 800) << "no redraw at 800 x 480";
    auto px = [&](int x, int y) {
      const std::size_t i = (static_cast<std::size_t>(y) * 800 + static_cast<std::size_t>(x)) * 3;
      return std::array<int, 3>{seen.rgb[i], seen.rgb[i + 1], seen.rgb[i + 2]};
    };
    const std::array<int, 3> border =
        c.no_border ? std::array<int, 3>{0, 0, 0} : std::array<int, 3>{255, 0, 0};
    const host::ViewRect& p = c.picture;
    const int mid = p.y + p.h / 2;
    const std::array<int, 3> left =
        c.text ? std::array<int, 3>{170, 170, 170} : std::array<int, 3>{255, 255, 255};
    const std::array<int, 3> right = {0, 0, 170};
    SCOPED_TRACE(testing::Message() << "text " << c.text << " integer " << c.integer << " renderer "
                                    << c.renderer << " drawn by " << drawing);
    if (c.sharp || std::string(c.renderer) == "gpu") {
      EXPECT_NE(drawing, "cpu");
    } else {
      EXPECT_EQ(drawing, "cpu");
    }
    EXPECT_EQ(px(p.x - 1, mid), border);
    EXPECT_EQ(px(p.x + p.w, mid), border);
    EXPECT_EQ(px(p.x, mid), left);
    EXPECT_EQ(px(p.x + p.w / 2 - 1, mid), left);
    EXPECT_EQ(px(p.x + p.w / 2, mid), right);
    EXPECT_EQ(px(p.x + p.w - 1, mid), right);
    if (p.y > 0) {
      EXPECT_EQ(px(p.x + 10, p.y - 1), border);
      EXPECT_EQ(px(p.x + 10, p.y), left);
      EXPECT_EQ(px(p.x + 10, p.y + p.h - 1), left);
      EXPECT_EQ(px(p.x + 10, p.y + p.h), border);
    }
  }
}

// ---- the CRT look: --crt, or the menu's row, on either way of drawing

// The white and blue halves of picture_program at scale 2: the blue half's
// scanlines (the last output row of each picture row shown by two or more)
// at about half, and the glow of the white half on the blue next to it.
TEST_F(SdlWindowPicture, CrtLookDrawsScanlinesAndAGlow) {
  const struct {
    const char* renderer;
    bool by_menu;
  } cases[] = {{"auto", false}, {"gpu", false}, {"auto", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.renderer << (c.by_menu ? " by the menu" : " --crt"));
    g_stop = false;
    g_text = false;
    host::Options o;
    o.scale = 2;
    o.no_sound = true;
    o.renderer = c.renderer;
    o.crt = !c.by_menu;
    Shown shown;
    host::Seams seams;
    seams.presented = std::ref(shown);
    host::Image plain;
    std::thread user([&] {
      const std::string w = qvtest::game_window();
      if (w.empty()) {
        g_stop = true;
        return;
      }
      std::this_thread::sleep_for(800ms);
      if (c.by_menu) {
        plain = shown.now();
        // The CRT row is the second from the end; the menu then closes.
        xdo(w, "key F9 sleep 0.2 key Up Up Return sleep 0.2 key Escape sleep 0.5");
      }
      g_stop = true;
    });
    qvtest::run_window(o, &picture_program, seams);
    user.join();
    const host::Image seen = shown.now();
    ASSERT_EQ(seen.width, 640);
    auto px = [&](const host::Image& img, int x, int y, int ch) {
      return img.rgb[(static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x)) * 3 +
                     static_cast<std::size_t>(ch)];
    };
    const std::vector<bool> lines = host::crt_scanlines(host::nearest_map(480, 200));
    int darker = 0, rows = 0;
    for (int y = 100; y < 380; ++y) {
      if (!lines[static_cast<std::size_t>(y)]) continue;
      ++rows;
      darker += px(seen, 480, y, 2) < px(seen, 480, y - 1, 2) * 3 / 4;
    }
    EXPECT_GT(rows, 50);
    EXPECT_EQ(darker, rows) << "scanlines in the blue";
    // Blue carries no red but where the white glows into it.
    EXPECT_EQ(px(seen, 480, 240, 0) + px(seen, 480, 241, 0), 0);
    EXPECT_GT(px(seen, 321, 240, 0) + px(seen, 321, 241, 0), 0) << "no glow";
    if (c.by_menu) {
      ASSERT_EQ(plain.width, 640);
      for (int y = 100; y < 380; ++y) ASSERT_EQ(px(plain, 480, y, 2), 170) << y;
    }
    keep_shot(seen, c.by_menu ? "sdl-crt-menu.png" : "sdl-crt.png");
  }
}

// ---- the CPU redraws only what changed (pixels or colours), and the window
// still shows the whole frame

std::atomic<bool> g_moved{false};
std::atomic<int> g_presented{0};  // pictures the window presented

// Waits for the window to present a picture after `seen` of them: each step
// is shown on its own however slowly the window keeps up.
void until_presented(int seen) {
  while (g_presented == seen && !g_stop) frames(1);
}

// Step k of a moving picture: stripes of grey, a 16 x 16 block at (4k, 90)
// and one more dot each step, far from the block.
void moving_picture(int k, std::uint8_t* vram) {
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x)
      vram[y * 320 + x] = static_cast<std::uint8_t>(16 + (x / 8 + y / 5) % 16);
  }
  for (int y = 90; y < 106; ++y) {
    for (int x = 4 * k; x < 4 * k + 16; ++x)
      vram[y * 320 + x] = static_cast<std::uint8_t>(40 + k % 8);
  }
  for (int i = 0; i <= k; ++i) vram[(i * 7 % 80) * 320 + i * 5] = 4;
}

int moving_program(int, char**) {
  dos::Regs r;
  r.ax = 0x0013;
  dos::int86(0x10, r);
  for (int k = 0; k < 60; ++k) {
    const int seen = g_presented;
    moving_picture(k, dos::mkfp(0xA000, 0));
    frames(1);
    until_presented(seen);
  }
  // Then only colours change, one stripe's a step (not the border's).
  for (int j = 0; j < 10; ++j) {
    const int seen = g_presented;
    dos::outportb(0x3C8, static_cast<std::uint8_t>(16 + j));
    dos::outportb(0x3C9, 63);
    dos::outportb(0x3C9, static_cast<std::uint8_t>(6 * j));
    dos::outportb(0x3C9, 0);
    frames(1);
    until_presented(seen);
  }
  g_moved = true;
  while (!g_stop) frames(1);
  return 0;
}

TEST_F(SdlWindowPicture, RedrawingWhatChangedKeepsTheWholeFrame) {
  // With the CRT look too: what is drawn again carries the look as far as
  // the glow of what changed reaches.
  for (const bool crt : {false, true}) {
    SCOPED_TRACE(crt ? "crt" : "plain");
    g_stop = false;
    host::Options o;
    o.scale = 2;
    o.no_sound = true;
    o.crt = crt;
    host::Seams seams;
    seams.gpu_device = 0;  // drawn by the CPU
    g_moved = false;
    g_presented = 0;
    std::mutex mu;
    host::Image last;
    int shown = 0;
    seams.presented = [&](const host::Image& img) {
      std::lock_guard lk(mu);
      last = img;
      ++shown;
      ++g_presented;
    };
    std::thread user([&] {
      qvtest::wait_until([] { return g_moved.load(); }, 20s);
      std::this_thread::sleep_for(300ms);
      g_stop = true;
    });
    qvtest::run_window(o, &moving_program, seams);
    user.join();
    ASSERT_EQ(last.width, 640);
    ASSERT_EQ(last.height, 480);
    EXPECT_GT(shown, 30) << "not redrawn as it moved";
    std::vector<std::uint8_t> vram(64000);
    moving_picture(59, vram.data());
    auto dac = emu::default_palette_vga();
    for (std::size_t j = 0; j < 10; ++j) {
      dac[3 * (16 + j)] = 63;
      dac[3 * (16 + j) + 1] = static_cast<std::uint8_t>(6 * j);
      dac[3 * (16 + j) + 2] = 0;
    }
    const auto xmap = host::nearest_map(640, 320), ymap = host::nearest_map(480, 200);
    // The whole frame drawn at once, as 0x00RRGGBB.
    std::vector<std::uint32_t> picture(64000), want(640 * 480);
    for (std::size_t i = 0; i < picture.size(); ++i)
      picture[i] = std::uint32_t{host::dac8(dac[3 * vram[i]])} << 16 |
                   std::uint32_t{host::dac8(dac[3 * vram[i] + 1])} << 8 |
                   host::dac8(dac[3 * vram[i] + 2]);
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x)
        want[static_cast<std::size_t>(y * 640 + x)] = picture[static_cast<std::size_t>(
            ymap[static_cast<std::size_t>(y)] * 320 + xmap[static_cast<std::size_t>(x)])];
    if (crt) {
      std::vector<std::uint32_t> glow;
      host::crt_glow(picture.data(), 320, 200, glow);
      host::crt_apply(reinterpret_cast<std::uint8_t*>(want.data()), 640 * 4, {0, 0, 640, 480}, xmap,
                      ymap, picture.data(), glow, 320);
    }
    int wrong = 0;
    for (std::size_t p = 0; p < want.size(); ++p)
      for (std::size_t i = 0; i < 3; ++i)
        wrong += last.rgb[p * 3 + i] != ((want[p] >> (16 - 8 * i)) & 0xFF);
    EXPECT_EQ(wrong, 0);
  }
}

// ---- the host's pause and volume, drawn over the picture

// F9 stops the PC: no retrace passes and no key typed meanwhile reaches it;
// the menu, "PAUSED" over its rows, shows over the picture until F9 again.
TEST_F(SdlWindowPicture, PauseStopsThePcAndSaysSo) {
  reset_focus_program();
  host::Options o;
  o.scale = 2;
  o.no_sound = true;
  Shown shown;
  host::Seams seams;
  seams.presented = std::ref(shown);
  int before = 0, paused_at = 0, paused_end = 0, after = 0;
  host::Image during, resumed;
  std::thread user([&] {
    const std::string w = window_or_stop(g_stop);
    if (w.empty()) return;
    std::this_thread::sleep_for(500ms);
    before = g_retraces;
    qvproc::output("xdotool key F9");
    std::this_thread::sleep_for(300ms);
    paused_at = g_retraces;
    qvproc::output("xdotool key a sleep 0.2 keydown Right sleep 0.6 keyup Right");
    std::this_thread::sleep_for(300ms);
    paused_end = g_retraces;
    during = shown.now();
    qvproc::output("xdotool key F9");
    std::this_thread::sleep_for(600ms);
    after = g_retraces;
    resumed = shown.now();
    g_stop = true;
  });
  qvtest::run_window(o, &focus_program, seams);
  user.join();
  EXPECT_GT(before, 20);
  EXPECT_LE(paused_end - paused_at, 1) << "the PC ran on while paused";
  EXPECT_GT(after - paused_end, 20) << "the PC did not go on";
  EXPECT_TRUE(g_codes.empty()) << "a key reached the paused PC";
  ASSERT_EQ(during.width, 640);
  // The menu in the middle of the window, clear of its top and bottom,
  // gone once resumed.
  EXPECT_GT(white_in(during, 160, 320), 200);
  EXPECT_EQ(white_in(during, 0, 80) + white_in(during, 400, 480), 0);
  EXPECT_EQ(white_in(resumed, 0, 480), 0);
  keep_shot(during, "sdl-paused.png");
}

// The title with F7 twice (the volume at 80%) and then F9: each shows over
// the picture, never in the PC's frame buffer.
TEST_F(SdlWindowPicture, VolumeAndPauseShowOverTheTitle) {
  qvtest::Scratch dir;
  host::Options o;
  o.scale = 2;
  std::mutex mu;
  host::Image last;
  std::vector<std::uint8_t> vram, vram_before;
  host::Seams seams;
  seams.presented = [&](const host::Image& img) {
    std::lock_guard lk(mu);
    last = img;
  };
  seams.tick = [&](const emu::Screen& s, std::uint64_t elapsed) {
    std::lock_guard lk(mu);
    if (s.vram) vram.assign(s.vram, s.vram + 64000);
    if (elapsed > 40'000'000) {
      SDL_Event q{};
      q.type = SDL_QUIT;
      SDL_PushEvent(&q);
    }
  };
  auto shown = [&] {
    std::lock_guard lk(mu);
    return std::make_pair(last, vram);
  };
  host::Image title, volume, gone, paused;
  std::vector<std::uint8_t> vram_volume, vram_paused;
  std::thread user([&] {
    const std::string w = qvtest::game_window();
    if (w.empty()) return;
    std::this_thread::sleep_for(7s);  // the title faded in
    focus(w);
    std::tie(title, vram_before) = shown();
    qvproc::output("xdotool key F7 sleep 0.1 key F7");
    std::this_thread::sleep_for(300ms);
    std::tie(volume, vram_volume) = shown();
    std::this_thread::sleep_for(2s);
    gone = shown().first;
    qvproc::output("xdotool key F9");
    std::this_thread::sleep_for(400ms);
    std::tie(paused, vram_paused) = shown();
    qvproc::output("xdotool key F9 sleep 0.2 key 3");
  });
  qvtest::run_window(o, &qv::main, seams);
  user.join();
  ASSERT_EQ(title.width, 640);
  const int top = white_in(title, 0, 100);
  EXPECT_GT(white_in(volume, 0, 100), top + 200) << "no volume notice";
  EXPECT_EQ(white_in(gone, 0, 100), top) << "the notice stayed";
  EXPECT_GT(white_in(paused, 160, 320), white_in(title, 160, 320) + 200) << "no PAUSED";
  EXPECT_EQ(vram_volume, vram_before);
  EXPECT_EQ(vram_paused, vram_before);
  keep_shot(volume, "sdl-volume.png");
  keep_shot(paused, "sdl-title-paused.png");
}

}  // namespace
