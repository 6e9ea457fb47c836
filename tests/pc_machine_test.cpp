// The emulated PC as a DOS program sees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dos.h"
#include "font8x8.h"
#include "support/harness.h"

using qvtest::ms;
using qvtest::Pc;

namespace {

void set_mode(std::uint8_t mode) {
  dos::Regs r;
  r.setax(0x00, mode);
  dos::int86(0x10, r);
}

}  // namespace

TEST(PcVga, DacAutoIncrementsAfterEachTripleAndKeepsSixBits) {
  Pc pc;
  std::array<std::uint8_t, 9> back{};
  pc.run([&] {
    dos::outportb(0x3C8, 40);
    for (std::uint8_t v : {1, 2, 3, 4, 5, 6, 0xFF, 64, 63}) dos::outportb(0x3C9, v);
    dos::outportb(0x3C7, 40);
    for (auto& b : back) b = dos::inportb(0x3C9);
  });
  EXPECT_EQ(back, (std::array<std::uint8_t, 9>{1, 2, 3, 4, 5, 6, 63, 0, 63}));
}

TEST(PcVga, ModeSetClearsMemoryAndLoadsTheDefaultPalette) {
  Pc pc;
  pc.run([&] {
    set_mode(0x13);
    dos::mkfp(0xA000, 0)[1234] = 9;
    dos::outportb(0x3C8, 20);
    for (int i = 0; i < 3; ++i) dos::outportb(0x3C9, 1);
    set_mode(0x13);
  });
  EXPECT_EQ(pc.vram()[1234], 0);
  EXPECT_EQ(pc.machine.vga().mode(), emu::VideoMode::vga320x200);
  // 16..31: grey, rising from black to white.
  for (int i = 16; i < 32; ++i) {
    EXPECT_EQ(pc.dac()[3 * i], pc.dac()[3 * i + 1]);
    EXPECT_EQ(pc.dac()[3 * i], pc.dac()[3 * i + 2]);
    if (i > 16) {
      EXPECT_GT(pc.dac()[3 * i], pc.dac()[3 * i - 3]);
    }
  }
  EXPECT_EQ(pc.dac()[3 * 16], 0);
  EXPECT_EQ(pc.dac()[3 * 31], 63);
}

TEST(PcVga, RetraceComesSeventyTimesASecondAndWaitsJumpToIt) {
  Pc pc;
  std::vector<std::uint64_t> starts;
  int reads = 0;
  pc.run([&] {
    for (int frame = 0; frame < 5; ++frame) {
      while (dos::inportb(0x3DA) & 8) ++reads;
      while (!(dos::inportb(0x3DA) & 8)) ++reads;
      starts.push_back(emu::Machine::current().now());
    }
  });
  ASSERT_EQ(starts.size(), 5u);
  for (std::size_t i = 0; i < starts.size(); ++i) {
    // The read that sees the edge comes one port access after it.
    EXPECT_EQ(starts[i], (i + 1) * emu::kFrameUs + 1) << i;
  }
  // The waits were noticed and skipped, not walked microsecond by microsecond.
  EXPECT_LT(reads, 200);
}

TEST(PcKeyboard, BiosTranslatesMakeCodesIntoItsBuffer) {
  struct Case {
    const char* script;
    std::vector<int> bytes;
  };
  const Case cases[] = {
      {"0 press a", {'a'}},
      {"0 type Hi!", {'H', 'i', '!'}},
      {"0 press left", {0, 0x4B}},
      {"0 press kp4", {0, 0x4B}},
      {"0 press enter", {13}},
      {"0 press esc", {27}},
      {"0 press f1", {0, 0x3B}},
      {"0 down lalt\n0.1 press n\n0.2 up lalt", {0, 0x31}},
      {"0 down lctrl\n0.1 press c\n0.2 up lctrl", {3}},
      {"0 down lshift\n0.1 press a\n0.2 press 1\n0.3 up lshift", {'A', '!'}},
      {"0 scan 3A BA\n0.1 press a\n0.2 press 1", {'A', '1'}},  // caps lock
      {"0 press pause\n0.1 press 1", {'1'}},
  };
  for (const auto& c : cases) {
    Pc pc;
    pc.script(c.script);
    std::vector<int> got;
    pc.run([&] {
      for (std::size_t i = 0; i < c.bytes.size(); ++i) got.push_back(dos::getch());
      // Nothing more arrives.
      for (int i = 0; i < 100; ++i) dos::inportb(0x80);
      got.push_back(dos::kbhit());
    });
    std::vector<int> want = c.bytes;
    want.push_back(0);
    EXPECT_EQ(got, want) << c.script;
  }
}

TEST(PcKeyboard, HostLayoutGivesTheCharacter) {
  Pc pc;
  pc.host.add_key(0, 0x10, 'a');  // the key at Q on an AZERTY desk
  int got = 0;
  pc.run([&] { got = dos::getch(); });
  EXPECT_EQ(got, 'a');
}

TEST(PcKeyboard, BufferHoldsSixteenKeys) {
  Pc pc;
  pc.type(0, "abcdefghijklmnopqrst");
  pc.run([&] {
    while (emu::Machine::current().now() < qvtest::sec(2)) dos::halt();
  });
  EXPECT_EQ(pc.machine.bios_keys_buffered(), 16u);
}

namespace {
std::vector<std::uint8_t> seen;
void record_isr() {
  seen.push_back(dos::inportb(0x60));
  dos::outportb(0x20, 0x20);
}
int unacknowledged = 0;
void silent_isr() {
  ++unacknowledged;
}
}  // namespace

TEST(PcKeyboard, OwnHandlerGetsOneCodePerInterruptAndTheBiosNothing) {
  Pc pc;
  pc.script("0.01 press a\n0.01 scan E0 4B E0 CB");
  pc.run([&] {
    const dos::Isr old = dos::getvect(9);
    dos::setvect(9, &record_isr);
    while (seen.size() < 6) dos::halt();
    dos::setvect(9, old);
  });
  EXPECT_EQ(seen, (std::vector<std::uint8_t>{0x1E, 0xE0, 0x4B, 0xE0, 0xCB, 0x9E}));
  EXPECT_EQ(pc.machine.bios_keys_buffered(), 0u);
}

TEST(PcKeyboard, NoFurtherInterruptBeforeTheEndOfInterrupt) {
  Pc pc;
  pc.script("0 press a\n0.1 press b");
  pc.run([&] {
    dos::setvect(9, &silent_isr);
    for (int i = 0; i < 1000; ++i) dos::inportb(0x80);
    while (emu::Machine::current().now() < qvtest::sec(1)) dos::inportb(0x3DA);
  });
  EXPECT_EQ(unacknowledged, 1);
}

TEST(PcClock, EventWaitCountsDownAndEnds) {
  Pc pc;
  volatile std::uint8_t flag = 0;
  std::vector<std::uint32_t> counts;
  bool refused_second = false;
  pc.run([&] {
    dos::Regs r;
    r.setax(0x83, 0x00);
    r.cx = 0;
    r.dx = 2000;  // two ticks and a bit
    r.esbx = &flag;
    dos::int86(0x15, r);
    dos::Regs again = r;
    dos::int86(0x15, again);
    refused_second = again.carry;
    for (int tick = 0; tick < 4; ++tick) {
      const std::uint64_t t = (static_cast<std::uint64_t>(tick + 1) * 1000000 + 1023) / 1024;
      while (emu::Machine::current().now() < t) dos::inportb(0x80);
      counts.push_back(dos::peek(0x40, 0x9C) | static_cast<std::uint32_t>(dos::peek(0x40, 0x9E))
                                                   << 16);
    }
  });
  EXPECT_TRUE(refused_second);
  ASSERT_EQ(counts.size(), 4u);
  EXPECT_EQ(counts[0], 1024u);
  EXPECT_EQ(counts[1], 48u);
  // The third tick takes it below zero: the wait ends and the count stands.
  EXPECT_EQ(counts[2], counts[3]);
  EXPECT_EQ(flag & 0x80, 0x80);
  EXPECT_FALSE(pc.machine.event_wait_armed());
}

TEST(PcMemory, ArenaRefusesWhatItCannotHold) {
  Pc pc(emu::Settings{.memory_kb = 1});
  void* a = nullptr;
  void* b = nullptr;
  void* zero = reinterpret_cast<void*>(1);
  std::uint8_t* c = nullptr;
  pc.run([&] {
    a = dos::malloc(900);
    b = dos::malloc(200);  // 900 + 16 rounds to 928; 200 + 16 to 224: over 1,024
    zero = dos::malloc(0);
    c = static_cast<std::uint8_t*>(dos::calloc(4, 16));
  });
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(zero, nullptr);
  ASSERT_NE(c, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(c[i], 0);
  EXPECT_EQ(pc.machine.arena_used(), 928u + 80u);
}

TEST(PcConsole, StandardOutputIsMirroredInTextModeOnly) {
  Pc pc;
  pc.run([&] {
    dos::printf("one\ntwo");
    set_mode(0x13);
    dos::printf("three");
    dos::textmode(3);
    dos::printf("four");
  });
  EXPECT_EQ(pc.host.console(), "one\ntwofour");
  const std::uint8_t* text = pc.machine.vga().text();
  EXPECT_EQ(text[0], 'f');  // the mode set cleared the screen
}

TEST(PcConsole, TextModeWritesAtTheCursorWithCrLf) {
  Pc pc;
  pc.run([&] { dos::printf("ab\ncd"); });
  const std::uint8_t* text = pc.machine.vga().text();
  EXPECT_EQ(text[0], 'a');
  EXPECT_EQ(text[2], 'b');
  EXPECT_EQ(text[160], 'c');
  EXPECT_EQ(text[162], 'd');
}

TEST(PcConsole, TeletypeDrawsOneCellInColourSevenOnGraphicsScreen) {
  Pc pc;
  pc.run([&] {
    set_mode(0x13);
    std::memset(dos::mkfp(0xA000, 0), 5, 64000);
    dos::gotoxy(1, 1);
    dos::putchar('A');
  });
  const auto& glyph = emu::kFont8x8['A' - 32];
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const std::uint8_t want = (x < 8 && y < 8) ? ((glyph[y] & (0x80 >> x)) ? 7 : 0) : 5;
      ASSERT_EQ(pc.vram()[y * 320 + x], want) << x << "," << y;
    }
  }
}

TEST(PcConsole, TeletypeDrawsOnlyAtACursorOnTheScreen) {
  // The cursor as set through int 10h AH = 02h, then AH = 0Eh prints 'A'.
  struct Case {
    std::uint8_t mode;
    int row, col;
    bool drawn;
  };
  const Case cases[] = {
      {0x13, 24, 38, true}, {0x13, 25, 0, false}, {0x13, 0, 40, false}, {0x13, 200, 0, false},
      {0x03, 24, 78, true}, {0x03, 25, 0, false}, {0x03, 0, 80, false},
  };
  for (const auto& c : cases) {
    const bool gfx = c.mode == 0x13;
    // The whole window: 64 KB at A000h, 32 KB at B800h.
    const std::size_t size = gfx ? 0x10000 : 0x8000;
    std::vector<std::uint8_t> want(size, 5);
    if (c.drawn && gfx) {
      const auto& glyph = emu::kFont8x8['A' - 32];
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          want[static_cast<std::size_t>((c.row * 8 + y) * 320 + c.col * 8 + x)] =
              (glyph[y] & (0x80 >> x)) ? 7 : 0;
        }
      }
    } else if (c.drawn) {
      want[static_cast<std::size_t>(2 * (c.row * 80 + c.col))] = 'A';
    }
    Pc pc;
    std::vector<std::uint8_t> got;
    pc.run([&] {
      set_mode(c.mode);
      std::uint8_t* window = dos::mkfp(gfx ? 0xA000 : 0xB800, 0);
      std::memset(window, 5, size);
      dos::Regs r;
      r.setax(0x02, 0);
      r.bx = 0;
      r.dx = static_cast<std::uint16_t>(c.row << 8 | c.col);
      dos::int86(0x10, r);
      r.setax(0x0E, 'A');
      dos::int86(0x10, r);
      got.assign(window, window + size);
    });
    const auto diff = std::mismatch(got.begin(), got.end(), want.begin());
    EXPECT_TRUE(diff.first == got.end()) << "mode " << int{c.mode} << " row " << c.row << " col "
                                         << c.col << ": byte " << (diff.first - got.begin());
  }
}

TEST(PcConsole, RedirectedOutputDrawsNothing) {
  Pc pc(emu::Settings{.stdout_console = false});
  pc.run([&] {
    set_mode(0x13);
    dos::gotoxy(1, 1);
    dos::putchar('A');
  });
  for (int i = 0; i < 64000; ++i) ASSERT_EQ(pc.vram()[i], 0);
  EXPECT_EQ(pc.host.redirected(), "A");
}

TEST(PcBios, DisplayCombinationDependsOnTheAdapter) {
  for (bool vga : {true, false}) {
    Pc pc(emu::Settings{.vga = vga});
    dos::Regs r;
    pc.run([&] {
      r.ax = 0x1A00;
      dos::int86(0x10, r);
    });
    EXPECT_EQ(r.al() == 0x1A && r.bl() >= 7, vga);
  }
}

TEST(PcRun, ExitStatusAndEndsOfARun) {
  {
    Pc pc;
    EXPECT_EQ(pc.run([] { dos::exit(3); }), 3);
  }
  {
    Pc pc;  // waits for a key that never comes
    EXPECT_EQ(pc.run([] { dos::getch(); }), 124);
  }
  {
    Pc pc;
    pc.host.set_until(ms(500));
    EXPECT_EQ(pc.run([] {
      for (;;) dos::inportb(0x3DA);
    }),
              124);
    EXPECT_GE(pc.machine.now(), ms(500));
    EXPECT_LT(pc.machine.now(), ms(520));
  }
}

TEST(PcClock, CountedReadsTakeOneMicrosecondEachWhenNothingCanChangeThem) {
  // Settling reads of the sound card with no timer running, and of a port
  // that nothing drives, are not waits: they cost their bus time and no more.
  Pc pc;
  std::uint64_t spent_opl = 0, spent_other = 0;
  pc.run([&] {
    std::uint64_t t0 = emu::Machine::current().now();
    for (int i = 0; i < 35; ++i) dos::inportb(0x388);
    spent_opl = emu::Machine::current().now() - t0;
    t0 = emu::Machine::current().now();
    for (int i = 0; i < 500; ++i) dos::inportb(0x80);
    spent_other = emu::Machine::current().now() - t0;
  });
  EXPECT_EQ(spent_opl, 35u);
  EXPECT_EQ(spent_other, 500u);
}
