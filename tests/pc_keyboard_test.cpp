// The keyboard as a DOS program sees it: the 8042, IRQ 1 and the BIOS buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos.h"
#include "support/harness.h"

using qvtest::ms;
using qvtest::Pc;

// Each script gets a fresh PC, so a shift or caps lock state cannot leak into the next case. Keys
// without a character arrive as two bytes, 0 and then the scan code.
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
    // Matches the final kbhit, which must report an empty buffer.
    want.push_back(0);
    EXPECT_EQ(got, want) << c.script;
  }
}

TEST(PcKeyboard, HostLayoutGivesTheCharacter) {
  Pc pc;
  // Scan code 10h alone would mean q on a US layout; the character passed with it must win.
  pc.host.add_key(0, 0x10, 'a');  // the key at Q on an AZERTY desk
  int got = 0;
  pc.run([&] { got = dos::getch(); });
  EXPECT_EQ(got, 'a');
}

TEST(PcKeyboard, BufferHoldsSixteenKeys) {
  Pc pc;
  // Twenty letters, none of them read by the program: sixteen stay and four are lost.
  pc.type(0, "abcdefghijklmnopqrst");
  pc.run([&] {
    while (emu::Machine::current().now() < qvtest::sec(2)) dos::halt();
  });
  EXPECT_EQ(pc.machine.bios_keys_buffered(), 16u);
}

namespace {
// Global because an interrupt handler is a plain function and can capture nothing. It is not
// cleared by the test below, so another user would have to empty it first.
std::vector<std::uint8_t> seen;
// Reading port 60h takes the code; writing 20h to port 20h ends the interrupt, without which the
// next code would not be delivered.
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
  // The release of A, 1Eh with bit 7 set, comes last: the scripted codes fall between its press
  // and its release.
  EXPECT_EQ(seen, (std::vector<std::uint8_t>{0x1E, 0xE0, 0x4B, 0xE0, 0xCB, 0x9E}));
  EXPECT_EQ(pc.machine.bios_keys_buffered(), 0u);
}

TEST(PcKeyboard, NoFurtherInterruptBeforeTheEndOfInterrupt) {
  Pc pc;
  pc.script("0 press a\n0.1 press b");
  pc.run([&] {
    dos::setvect(9, &silent_isr);
    // These reads, and the loop after them, carry machine time past the press of B at 0.1 s, so
    // its codes are due while the first interrupt is still open.
    for (int i = 0; i < 1000; ++i) dos::inportb(0x80);
    while (emu::Machine::current().now() < qvtest::sec(1)) dos::inportb(0x3DA);
  });
  EXPECT_EQ(unacknowledged, 1);
}
