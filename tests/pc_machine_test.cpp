// The emulated PC as a DOS program sees it: memory, the console, the BIOS,
// the ends of a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dos.h"
#include "font8x8.h"
#include "support/harness.h"

using qvtest::ms;
using qvtest::Pc;
using qvtest::set_mode;

TEST(PcMachine, ArenaRefusesWhatItCannotHold) {
  Pc pc(emu::Settings{.memory_kb = 1});
  void* a = nullptr;
  void* b = nullptr;
  // Starts non-null, so the null check below can pass only if malloc(0) itself gave null.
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
  // 64 + 16 makes 80 for the calloc, so 1,008 of the 1,024 bytes are in use. The refused block and
  // the empty request must leave the count alone.
  EXPECT_EQ(pc.machine.arena_used(), 928u + 80u);
}

TEST(PcMachine, StandardOutputIsMirroredInTextModeOnly) {
  Pc pc;
  pc.run([&] {
    dos::printf("one\ntwo");
    set_mode(0x13);
    dos::printf("three");
    dos::textmode(3);
    dos::printf("four");
  });
  // "three" went out in mode 13h and is missing here; the text before and after it joins with
  // nothing in between.
  EXPECT_EQ(pc.host.console(), "one\ntwofour");
  const std::uint8_t* text = pc.machine.vga().text();
  EXPECT_EQ(text[0], 'f');  // the mode set cleared the screen
}

TEST(PcMachine, SnprintfFormatsCutToFitAndTakesNoTime) {
  Pc pc;
  char line[8];
  int whole = 0;
  // Starts at 1 so that the zero expected below has to come from the measurement.
  std::uint64_t spent = 1;
  pc.run([&] {
    const std::uint64_t t0 = emu::Machine::current().now();
    whole = dos::snprintf(line, sizeof line, "wave %2d of %u", 7, 36u);
    spent = emu::Machine::current().now() - t0;
  });
  // The result is the length of the whole text, "wave  7 of 36", not of what fitted. The 8-byte
  // buffer holds its first 7 characters and the terminator.
  EXPECT_EQ(whole, 13);
  EXPECT_STREQ(line, "wave  7");
  EXPECT_EQ(spent, 0u);
  EXPECT_EQ(pc.host.console(), "");
}

TEST(PcMachine, TextModeWritesAtTheCursorWithCrLf) {
  Pc pc;
  pc.run([&] { dos::printf("ab\ncd"); });
  const std::uint8_t* text = pc.machine.vga().text();
  EXPECT_EQ(text[0], 'a');
  EXPECT_EQ(text[2], 'b');
  // A cell is two bytes, character then attribute, so a row of 80 takes 160. The newline alone
  // must also return to column 0 for 'c' to land here.
  EXPECT_EQ(text[160], 'c');
  EXPECT_EQ(text[162], 'd');
}

TEST(PcMachine, TeletypeDrawsOneCellInColourSevenOnGraphicsScreen) {
  Pc pc;
  pc.run([&] {
    set_mode(0x13);
    // A fill of 5 differs from both glyph colours, 7 and 0, so any pixel the teletype touches
    // shows.
    std::memset(dos::mkfp(0xA000, 0), 5, 64000);
    dos::gotoxy(1, 1);
    dos::putchar('A');
  });
  const auto& glyph = emu::kFont8x8['A' - 32];
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      // The font starts at the space, hence the - 32 above, and bit 7 is a row's leftmost pixel.
      // Clear bits inside the cell turn to 0 rather than keep the 5: the cell is drawn opaque.
      const std::uint8_t want = (x < 8 && y < 8) ? ((glyph[y] & (0x80 >> x)) ? 7 : 0) : 5;
      ASSERT_EQ(pc.vram()[y * 320 + x], want) << x << "," << y;
    }
  }
}

TEST(PcMachine, TeletypeDrawsOnlyAtACursorOnTheScreen) {
  // The cursor as set through int 10h AH = 02h, then AH = 0Eh prints 'A'.
  struct Case {
    std::uint8_t mode;
    int row, col;
    bool drawn;
  };
  // Mode 13h has 40 by 25 cells, mode 03h 80 by 25. The refused cells would still map to bytes
  // inside the window: row 25 in mode 13h starts at 25 * 8 * 320 = 64,000, and column 40 of row 0
  // would spill to the left edge one pixel line down. Row 200 would lie far past the window, at
  // 512,000. The drawn cases stop one column short of the edge, so the cursor's advance stays on
  // row 24.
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
      // Only the character byte changes; the attribute after it keeps the fill of 5. Row 24,
      // column 78 gives offset 2 * 1,998 = 3,996.
      want[static_cast<std::size_t>(2 * (c.row * 80 + c.col))] = 'A';
    }
    Pc pc;
    std::vector<std::uint8_t> got;
    pc.run([&] {
      set_mode(c.mode);
      std::uint8_t* window = dos::mkfp(gfx ? 0xA000 : 0xB800, 0);
      // Filled after the mode set, which clears the screen and would wipe the pattern.
      std::memset(window, 5, size);
      dos::Regs r;
      r.setax(0x02, 0);
      r.bx = 0;
      // DH takes the row and DL the column, both counted from 0, unlike gotoxy's 1-based pair. BH
      // = 0 picks page 0.
      r.dx = static_cast<std::uint16_t>(c.row << 8 | c.col);
      dos::int86(0x10, r);
      r.setax(0x0E, 'A');
      dos::int86(0x10, r);
      got.assign(window, window + size);
    });
    // Both vectors are `size` bytes long, which this form of mismatch relies on. One comparison
    // covers the drawn cell and every byte that must stay untouched.
    const auto diff = std::mismatch(got.begin(), got.end(), want.begin());
    EXPECT_TRUE(diff.first == got.end()) << "mode " << int{c.mode} << " row " << c.row << " col "
                                         << c.col << ": byte " << (diff.first - got.begin());
  }
}

TEST(PcMachine, RedirectedOutputDrawsNothing) {
  Pc pc(emu::Settings{.stdout_console = false});
  pc.run([&] {
    set_mode(0x13);
    dos::gotoxy(1, 1);
    dos::putchar('A');
  });
  for (int i = 0; i < 64000; ++i) ASSERT_EQ(pc.vram()[i], 0);
  EXPECT_EQ(pc.host.redirected(), "A");
}

TEST(PcMachine, DisplayCombinationDependsOnTheAdapter) {
  for (bool vga : {true, false}) {
    Pc pc(emu::Settings{.vga = vga});
    dos::Regs r;
    pc.run([&] {
      r.ax = 0x1A00;
      dos::int86(0x10, r);
    });
    // AL = 1Ah says the call is supported, and BL codes 7 and 8 are the VGA displays. Without a
    // VGA either half may fail.
    EXPECT_EQ(r.al() == 0x1A && r.bl() >= 7, vga);
  }
}

TEST(PcMachine, ExitStatusAndEndsOfARun) {
  {
    Pc pc;
    // The status given to dos::exit comes back as the result of run.
    EXPECT_EQ(pc.run([] { dos::exit(3); }), 3);
  }
  {
    Pc pc;  // waits for a key that never comes
    EXPECT_EQ(pc.run([] { dos::getch(); }), 124);
  }
  {
    Pc pc;
    // The loop never returns, so the time limit has to end the run from within a port read. The
    // end may fall past the limit, here by less than 20 ms.
    pc.host.set_until(ms(500));
    EXPECT_EQ(pc.run([] {
      for (;;) dos::inportb(0x3DA);
    }),
              124);
    EXPECT_GE(pc.machine.now(), ms(500));
    EXPECT_LT(pc.machine.now(), ms(520));
  }
}

TEST(PcMachine, CountedReadsTakeOneMicrosecondEachWhenNothingCanChangeThem) {
  // Settling reads of the sound card with no timer running, and of a port
  // that nothing drives, are not waits: they cost their bus time and no more.
  Pc pc;
  std::uint64_t spent_opl = 0, spent_other = 0;
  pc.run([&] {
    std::uint64_t t0 = emu::Machine::current().now();
    for (int i = 0; i < 35; ++i) dos::inportb(0x388);
    spent_opl = emu::Machine::current().now() - t0;
    t0 = emu::Machine::current().now();
    // Enough identical reads to look like a polling loop. If they were taken for a wait, time
    // would jump and the difference would exceed 500.
    for (int i = 0; i < 500; ++i) dos::inportb(0x80);
    spent_other = emu::Machine::current().now() - t0;
  });
  EXPECT_EQ(spent_opl, 35u);
  EXPECT_EQ(spent_other, 500u);
}

TEST(PcMachine, PortsNobodyAnswersReadFFAndAnAbsentCardIsNobody) {
  for (const bool card : {true, false}) {
    SCOPED_TRACE(card ? "card" : "no card");
    Pc pc(emu::Settings{.opl = card});
    std::vector<std::uint8_t> got;
    pc.run([&] {
      dos::outportb(0x388, 0x20);
      dos::outportb(0x389, 0x07);
      // 1388h equals 388h in its low ten bits, so its FFh shows that the card does not answer at
      // that alias. Only the first port, the card's status, depends on the setting.
      for (std::uint16_t port : {0x388, 0x389, 0x80, 0x2F8, 0x64, 0x1388}) {
        got.push_back(dos::inportb(port));
      }
    });
    const std::uint8_t status = card ? 0x00 : 0xFF;
    EXPECT_EQ(got, (std::vector<std::uint8_t>{status, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    // The index write to 388h and the data write to 389h count as one register write.
    EXPECT_EQ(pc.host.opl_writes().size(), card ? 1u : 0u);
  }
}

namespace {
std::uint64_t g_key_seen_at = 0;
// Notes the time before touching a port, since each port access costs machine time and would make
// the exact comparison fail. It then reads the scan code and sends the end of interrupt to the
// controller.
void note_key() {
  g_key_seen_at = emu::Machine::current().now();
  dos::inportb(0x60);
  dos::outportb(0x20, 0x20);
}
}  // namespace

TEST(PcMachine, AKeyQueuedWhileTheProgramRunsComesAtItsTime) {
  // The PC keeps the host's schedule between events; a key added meanwhile
  // must still interrupt on its microsecond.
  Pc pc;
  std::uint64_t due = 0;
  // The global outlives a test, and a value left from an earlier run would end the loop at once.
  g_key_seen_at = 0;
  pc.run([&] {
    dos::setvect(9, &note_key);
    due = emu::Machine::current().now() + 300;
    pc.host.add_key(due, 0x1E);
    while (g_key_seen_at == 0) dos::inportb(0x80);
  });
  EXPECT_EQ(g_key_seen_at, due);
}

// The PC reaches the outside only through its host: the DOS layer's files
// are the host's to read and replace, and the PC's own diagnostics are lines
// handed to the host, which says them (or not) as it likes.
TEST(PcMachine, FilesAndDiagnosticsGoThroughTheHost) {
  struct Door final : emu::Host {
    // std::less<> lets find take the string_view without building a string.
    std::map<std::string, std::string, std::less<>> files;
    std::vector<std::string> lines, asked;
    bool take_key(std::uint64_t, emu::KeyEvent&) override { return false; }
    bool read_file(std::string_view name, std::size_t cap, std::string& bytes) override {
      // Noted before the lookup, so names that are not found are listed too.
      asked.emplace_back(name);
      const auto f = files.find(name);
      if (f == files.end() || f->second.size() > cap) return false;
      bytes = f->second;
      return true;
    }
    bool replace_file(std::string_view name,
                      const std::function<void(std::string& bytes)>& fill) override {
      // A missing name is created empty; fill then edits the stored bytes in place.
      std::string& b = files[std::string(name)];
      fill(b);
      return true;
    }
    // Copied into a string, as the view need not outlive the call.
    void diagnostic(std::string_view line) override { lines.emplace_back(line); }
  } host;
  host.files["a.dat"] = "abcdef";
  std::string got(8, '.');
  int missing = 0, status = -1;
  {
    emu::Machine machine(host);
    status = machine.run([&] {
      dos::outportb(0x64, 0xAD);
      dos::outportb(0x64, 0xAE);  // said once
      const int h = dos::open("a.dat");
      // The read returns 6, which trims the eight dots to the file's length. A negative result is
      // raised to 0 before the cast, where it would become a huge size.
      got.resize(static_cast<std::size_t>(std::max(0, dos::read(h, got.data(), 8))));
      dos::close(h);
      missing = dos::open("none.dat");
      dos::savefile("a.dat", 3, [](std::uint8_t* b, std::size_t had) {
        // `had` is 3 here, the bytes kept after the cut to the saved length, not the file's old 6.
        // The middle byte is left alone and stays 'b'.
        b[0] = static_cast<std::uint8_t>('0' + had);
        b[2] = '!';
      });
      // The run ends inside this call, so the status is 124 and not the 0 returned below.
      dos::getch();  // no key will ever come
      return 0;
    });
  }
  EXPECT_EQ(status, 124);
  EXPECT_EQ(got, "abcdef");
  EXPECT_EQ(missing, -1);
  EXPECT_EQ(host.asked, (std::vector<std::string>{"a.dat", "none.dat"}));
  // The saved file keeps the first bytes it had, cut to the length saved.
  EXPECT_EQ(host.files["a.dat"], "3b!");
  EXPECT_EQ(host.lines,
            (std::vector<std::string>{"keyboard controller command ADh ignored",
                                      "the program waits for a key and the script has none left"}));
}
