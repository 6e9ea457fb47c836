// Register access and detection of the OPL2 on the headless PC.
#include <gtest/gtest.h>

#include <vector>

#include "input/timer.h"
#include "sound/opl.h"
#include "support/harness.h"

namespace {

using W = host::HeadlessHost::OplWrite;

// The log must hold the two writes made here, the seven of the detection and then registers 00h to
// FFh cleared in rising order, 2 + 7 + 256 = 265 in all.
TEST(SoundOpl, InitsbFindsTheCardAndResetsEveryRegister) {
  qvtest::Pc pc;
  int found = -1;
  pc.run([&] {
    qv::outsb(0x20, 0x55);  // something for the reset to clear
    qv::outsb(0xB0, 0x2C);
    found = qv::initsb();
  });
  EXPECT_EQ(found, 0);
  const std::vector<W>& log = pc.host.opl_writes();
  const std::vector<std::pair<int, int>> detect = {{0x01, 0x00}, {0x04, 0x60}, {0x04, 0x80},
                                                   {0x02, 0xFF}, {0x04, 0x21}, {0x04, 0x60},
                                                   {0x04, 0x80}};
  // Guards the indexing below, which skips the first two entries and then the detection's seven.
  ASSERT_EQ(log.size(), 2 + detect.size() + 256);
  for (std::size_t i = 0; i < detect.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(log[2 + i].reg, detect[i].first);
    EXPECT_EQ(log[2 + i].value, detect[i].second);
  }
  for (int r = 0; r < 256; ++r) {
    const W& w = log[2 + detect.size() + static_cast<std::size_t>(r)];
    EXPECT_EQ(w.reg, r);
    EXPECT_EQ(w.value, 0);
  }
  for (int r = 0; r < 256; ++r)
    EXPECT_EQ(pc.machine.opl().reg(static_cast<std::uint8_t>(r)), 0) << r;
  // The timer flag raised during detection must be gone too, not just the register contents.
  EXPECT_EQ(pc.machine.opl().read_status(pc.machine.now()), 0x00);
}

// Walks through the first six detection writes by hand to see the two status values that the
// detection depends on.
TEST(SoundOpl, DetectionStatusReads) {
  qvtest::Pc pc;
  // Both start at values that the checks below reject, so a read that never happened can't pass.
  std::uint8_t s1 = 0xFF, s2 = 0;
  pc.run([&] {
    qv::outsb(0x01, 0x00);
    qv::outsb(0x04, 0x60);
    qv::outsb(0x04, 0x80);
    s1 = qv::insb();
    qv::outsb(0x02, 0xFF);
    qv::outsb(0x04, 0x21);
    // Timer 1 preset to FFh overflows after one tick of 80 us. At 1 us a read, 200 reads leave
    // ample time for it.
    for (int i = 0; i < 200; ++i) qv::insb();
    s2 = qv::insb();
  });
  EXPECT_EQ(s1 & 0xE0, 0x00);
  // C0h is the interrupt flag and the timer 1 flag; the timer 2 flag, 20h, must stay clear. The
  // lower bits are masked off because they are not part of the test.
  EXPECT_EQ(s2 & 0xE0, 0xC0);
}

TEST(SoundOpl, WithoutCardInitsbFailsAndSkipsTheReset) {
  qvtest::Pc pc(emu::Settings{.opl = false});
  int found = -1;
  std::uint64_t took = 0;
  pc.run([&] {
    // With no card the read gives FFh, whose top three bits are all set, so it can't pass for the
    // cleared status of a real chip.
    EXPECT_EQ(qv::insb(), 0xFF);
    const std::uint64_t t0 = pc.machine.now();
    found = qv::initsb();
    took = pc.machine.now() - t0;
  });
  EXPECT_EQ(found, 1);
  EXPECT_TRUE(pc.host.opl_writes().empty());
  // Seven register writes of 44 port accesses and 202 status reads: no reset.
  EXPECT_EQ(took, 7u * 44 + 202);
}

// An index write, 7 reads, a data write, 35 reads: 44 us on the ISA bus, in
// a loop that waits on nothing, whatever else the machine is doing.
TEST(SoundOpl, OutsbTakesItsSettlingTime) {
  for (bool stopwatch : {false, true}) {
    SCOPED_TRACE(stopwatch ? "stopwatch running" : "idle machine");
    qvtest::Pc pc;
    std::uint64_t took = 0;
    pc.run([&] {
      // The same twenty writes are timed with the timer in use and without, and both must take
      // equally long.
      if (stopwatch) {
        qv::inittimer();
        qv::sethtime();
      }
      const std::uint64_t t0 = pc.machine.now();
      for (int i = 0; i < 20; ++i)
        qv::outsb(static_cast<std::uint8_t>(0xA0 + i % 5), static_cast<std::uint8_t>(i));
      took = pc.machine.now() - t0;
      if (stopwatch) qv::stoptimer();
    });
    EXPECT_EQ(took, 20u * 44);
    const auto& log = pc.host.opl_writes();
    ASSERT_EQ(log.size(), 20u);
    // The total alone could hide one short and one long write that cancel out, so each gap is
    // checked as well.
    for (std::size_t i = 1; i < log.size(); ++i) EXPECT_EQ(log[i].t - log[i - 1].t, 44u);
  }
}

// Two registers far apart, the second the highest there is, show that the index reaches the chip
// as a full 8-bit number.
TEST(SoundOpl, OutsbWritesTheSelectedRegister) {
  qvtest::Pc pc;
  pc.run([&] {
    qv::outsb(0xA3, 0xC8);
    qv::outsb(0xFF, 0x01);
  });
  ASSERT_EQ(pc.host.opl_writes().size(), 2u);
  EXPECT_EQ(pc.host.opl_writes()[0].reg, 0xA3);
  EXPECT_EQ(pc.host.opl_writes()[0].value, 0xC8);
  EXPECT_EQ(pc.host.opl_writes()[1].reg, 0xFF);
  EXPECT_EQ(pc.machine.opl().reg(0xA3), 0xC8);
}

}  // namespace
