// The story screen frame by frame: set-up, typing, pause, wipe, pages, keys.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "assets/titles.h"
#include "dos.h"
#include "gfx/font.h"
#include "input/timer.h"
#include "screens/story.h"
#include "support/harness.h"

namespace {

using qvtest::sec;

// Pictures of our own: the background in colours 1..20 (never a text
// colour), a small logo and a palette with every component in use.
std::vector<std::uint8_t> back, logo;

void fixtures() {
  back.assign(3 + 127 * 99, 0);
  back[0] = 127;
  back[1] = 99;
  for (int y = 0; y < 99; ++y)
    for (int x = 0; x < 127; ++x)
      back[3 + y * 127 + x] = static_cast<std::uint8_t>(1 + (x + 3 * y) % 20);
  logo.assign(3 + 40 * 12, 0);
  logo[0] = 40;
  logo[1] = 12;
  for (int i = 0; i < 40 * 12; ++i) logo[3 + i] = (i % 3) ? 9 : 0;
  qv::wback = back.data();
  qv::wbacklen = static_cast<std::uint16_t>(back.size());
  qv::logo = logo.data();
  qv::logolen = static_cast<std::uint16_t>(logo.size());
  for (int i = 0; i < 768; ++i) qv::pal2[i] = static_cast<std::uint8_t>(i % 64);
}

// The program around the screen: the font, the stopwatch, the pictures.
void prepare() {
  qv::createfont();
  qv::inittimer();
  fixtures();
}

bool istext(std::uint8_t px) {
  return px >= 23 && px <= 31;
}

int glyphink(char ch) {
  int n = 0;
  for (int c = 0; c < 9; ++c)
    for (int r = 0; r < 9; ++r) n += qv::font[static_cast<unsigned char>(ch) - 32][c][r] != 0;
  return n;
}

// Text pixels in each cell of the upper half and in each of its rows.
struct Ink {
  std::array<int, 320> cell{};
  std::array<int, 100> row{};
};

Ink inkof(const std::uint8_t* vram) {
  Ink k;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 320; ++x)
      if (istext(vram[y * 320 + x])) {
        ++k.cell[(y / 10) * 32 + x / 10];
        ++k.row[y];
      }
  return k;
}

// The upper half with no text: the background between black sides.
std::vector<std::uint8_t> backimage() {
  std::vector<std::uint8_t> v(100 * 320, 0);
  for (int y = 0; y < 99; ++y) std::memcpy(&v[y * 320 + 97], &back[3 + y * 127], 127);
  return v;
}

// The upper half as it stands with page p complete.
std::vector<std::uint8_t> pageimage(int p) {
  std::vector<std::uint8_t> v = backimage();
  for (int l = 0; l < 10; ++l)
    for (int c = 0; c < 32; ++c) {
      const auto g = static_cast<unsigned char>(qv::story[p][l][c]) - 32;
      for (int gc = 0; gc < 9; ++gc)
        for (int gr = 0; gr < 9; ++gr)
          if (qv::font[g][gc][gr])
            v[(10 * l + gr) * 320 + 10 * c + gc] = static_cast<std::uint8_t>(23 + gr);
    }
  return v;
}

// Watches the screen's frames: every advback call moves the bars, so a
// change of barpos marks the start of a frame. `frame(f, vram)` sees the
// screen as frame f left it (f = 0: the set-up).
struct Watch {
  qvtest::Pc& pc;
  std::function<void(int, const std::uint8_t*)> frame;
  std::array<std::uint8_t, 7> last = qv::barpos;
  int calls = 0;

  void start() {
    pc.host.at(0, [this](std::uint64_t now, const emu::Screen& s) { poll(now, s); });
  }
  void poll(std::uint64_t now, const emu::Screen& s) {
    if (qv::barpos != last) {
      last = qv::barpos;
      if (++calls >= 2) frame(calls - 2, s.vram);
    }
    pc.host.at(now + 100, [this](std::uint64_t t, const emu::Screen& sc) { poll(t, sc); });
  }
  // Presses a key a little after the start of frame f + 1.
  void stopafter(int f, int at, std::uint64_t now) {
    if (f == at) pc.press(now + 1000, "space");
  }
};

// First frame of page q of this visit (q = 0, 1, ...), and of its cell (l, c).
constexpr int pagestart(int q) {
  return 19 + 937 * q;
}
constexpr int typed(int q, int l, int c) {
  return pagestart(q) + 32 * l + c;
}

// Three pages and the first again: typing, pause and wipe, frame by frame.
TEST(StoryScreen, TypesPausesWipesAndComesRound) {
  constexpr int pages = 4, last = typed(pages - 1, 9, 31) + 1;
  qvtest::Pc pc;
  std::vector<Ink> ink;
  std::vector<std::vector<std::uint8_t>> done(pages);
  Watch w{pc, {}};
  w.frame = [&](int f, const std::uint8_t* vram) {
    ink.push_back(inkof(vram));
    for (int q = 0; q < pages; ++q)
      if (f == typed(q, 9, 31) + (q < pages - 1 ? 599 : 0)) done[q].assign(vram, vram + 32000);
    w.stopafter(f, last, pc.machine.now());
  };
  w.start();
  pc.run([] {
    prepare();
    qv::about();
  });
  ASSERT_GT(ink.size(), static_cast<std::size_t>(last));
  for (int f = 0; f < 19; ++f) EXPECT_EQ(ink[f].row, Ink{}.row) << "frame " << f;
  // One character a frame from frame 19, each kept until its page is wiped:
  // a page takes 320 frames and the wipe never catches up with the typing.
  for (int q = 0; q < pages; ++q) {
    const int end = q < pages - 1 ? typed(q, 9, 31) + 599 : last;
    for (int l = 0; l < 10; ++l)
      for (int c = 0; c < 32; ++c) {
        const int cell = l * 32 + c, g = glyphink(qv::story[q % 3][l][c]);
        const int from = typed(q, l, c);
        EXPECT_EQ(ink[from - 1].cell[cell], 0) << "page " << q << " cell " << l << "," << c;
        for (int f = from; f <= end; ++f)
          ASSERT_EQ(ink[f].cell[cell], g)
              << "page " << q << " cell " << l << "," << c << " frame " << f;
      }
    // Complete, over a whole background: the wipe restored it.
    EXPECT_EQ(done[q], pageimage(q % 3)) << "page " << q;
  }
  // A page stands complete for 600 frames after its last character; then
  // the wipe redraws row r in frame 938 + 2r.
  EXPECT_EQ(typed(0, 9, 31) + 600, 938);
  for (int r = 0; r < 99; ++r) {
    EXPECT_EQ(ink[937 + 2 * r].row[r], ink[937].row[r]) << r;
    EXPECT_EQ(ink[938 + 2 * r].row[r], 0) << r;
  }
}

// The band and logo as set-up leaves them.
void expectband(const std::uint8_t* vram) {
  for (int y = 100; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const int lr = y - 108, lx = x - 32;
      const bool ink = lr >= 0 && lr < 12 && lx >= 0 && lx < 40 && logo[3 + lr * 40 + lx];
      ASSERT_EQ(vram[y * 320 + x], ink ? 42 + lr : y - 68) << x << "," << y;
    }
}

TEST(StoryScreen, KeyPendingAtTheStartEndsAfterSetUp) {
  qvtest::Pc pc;
  pc.press(0, "x");
  int pending = -1;
  std::uint64_t retraces = 0;
  pc.run([&] {
    prepare();
    retraces = pc.host.retraces();
    qv::about();
    pending = dos::kbhit();
  });
  EXPECT_EQ(pending, 0);
  EXPECT_EQ(qv::barticks, 1);  // the set-up call only
  EXPECT_EQ(qv::barpos, (std::array<std::uint8_t, 7>{124, 133, 142, 151, 160, 169, 178}));
  // Fade in (128 retraces), set-up call, fade out (126).
  EXPECT_GE(pc.host.retraces() - retraces, 128u + 1 + 126);
  EXPECT_LT(pc.host.retraces() - retraces, 128u + 1 + 126 + 5);
  EXPECT_EQ(std::vector<std::uint8_t>(pc.vram(), pc.vram() + 32000), backimage());
  expectband(pc.vram());
  EXPECT_EQ(std::vector<std::uint8_t>(pc.dac(), pc.dac() + 768), std::vector<std::uint8_t>(768, 0));
}

TEST(StoryScreen, ArrowKeyEndsItWithNothingPending) {
  qvtest::Pc pc;
  pc.press(sec(4), "left");
  int pending = -1;
  std::uint64_t ended = 0;
  pc.run([&] {
    prepare();
    qv::about();
    ended = pc.machine.now();
    pending = dos::kbhit();
  });
  EXPECT_EQ(pending, 0);
  EXPECT_GT(qv::barticks + 20 * qv::barbright, 100);                // it ran until the key
  EXPECT_LT(ended, sec(4) + qvtest::ms(16) + 127 * emu::kFrameUs);  // one frame and the fade
  EXPECT_EQ(std::vector<std::uint8_t>(pc.dac(), pc.dac() + 768), std::vector<std::uint8_t>(768, 0));
}

TEST(StoryScreen, SecondVisitContinuesTheBarsAtBrightnessZero) {
  qvtest::Pc pc;
  pc.press(sec(12), "space");
  pc.press(sec(20), "space");
  std::array<std::uint8_t, 7> pos{}, setup{};
  std::array<std::int8_t, 7> vel{};
  int bright = -1, calls = 0;
  bool second = false;
  std::vector<int> band;
  // In the second visit: the set-up call's positions, and the band it wrote
  // as the DAC holds it when the first frame starts.
  Watch w{pc, [&](int, const std::uint8_t*) {
            if (!second || ++calls > 1) return;
            for (int y = 100; y < 200; ++y) band.push_back(pc.dac()[3 * (y - 68)]);
          }};
  w.start();
  pc.run([&] {
    prepare();
    qv::about();
    pos = qv::barpos;
    vel = qv::barvel;
    bright = qv::barbright;
    while (!dos::kbhit()) dos::halt();
    dos::getch();
    second = true;
    w.calls = 0;
    w.last = qv::barpos;
    for (int k = 0; k < 7; ++k) setup[k] = static_cast<std::uint8_t>(pos[k] + vel[k]);
    pc.press(pc.machine.now() + sec(3), "space");
    qv::about();
  });
  EXPECT_EQ(bright, 20);
  // Brightness 0 from where the first visit left the bars: rows of bar k
  // at 4k, a later bar over an earlier one, 0 elsewhere.
  std::vector<int> expected(100, 0);
  for (int k = 0; k < 7; ++k)
    for (int j = 0; j < 8; ++j)
      if (setup[k] + j >= 100 && setup[k] + j < 200) expected[setup[k] + j - 100] = 4 * k;
  EXPECT_EQ(band, expected);
}

}  // namespace
