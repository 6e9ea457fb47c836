// The VGA as a DOS program sees it: the DAC, mode sets and the retrace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dos.h"
#include "support/harness.h"

using qvtest::ms;
using qvtest::Pc;
using qvtest::set_mode;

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
