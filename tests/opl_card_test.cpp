// The AdLib card on its own: register writes, the status byte and the timers.
#include <gtest/gtest.h>

#include <vector>

#include "opl2.h"

namespace {

struct Sink : emu::Host {
  struct W {
    std::uint64_t t;
    std::uint8_t reg, value;
  };
  std::vector<W> writes;
  bool take_key(std::uint64_t, emu::KeyEvent&) override { return false; }
  void opl_write(std::uint64_t t, std::uint8_t reg, std::uint8_t value) override {
    writes.push_back({t, reg, value});
  }
};

// The card on a bus of its own.
struct Card {
  Sink host;
  emu::Opl2 opl{host};
  emu::Bus bus;
  Card() { opl.attach(bus); }
  void out(std::uint64_t now, std::uint8_t reg, std::uint8_t value) {
    bus.write(0x388, reg, now);
    bus.write(0x389, value, now);
  }
  std::uint8_t status(std::uint64_t now) { return bus.read(0x388, now); }
};

TEST(OplCard, OwnsItsTwoPortsAndReadsFFAtItsData) {
  Card c;
  EXPECT_EQ(c.bus.owner(0x388), &c.opl);
  EXPECT_EQ(c.bus.owner(0x389), &c.opl);
  EXPECT_EQ(c.bus.owner(0x387), nullptr);
  EXPECT_EQ(c.bus.owner(0x38A), nullptr);
  EXPECT_EQ(c.bus.read(0x389, 0), 0xFF);
  EXPECT_EQ(c.status(0), 0x00);
}

TEST(OplCard, EveryWriteReachesTheHostWithItsTime) {
  Card c;
  c.out(5, 0x20, 0x07);
  c.out(9, 0x04, 0x80);
  c.out(12, 0xFF, 0x00);
  ASSERT_EQ(c.host.writes.size(), 3u);
  EXPECT_EQ(c.host.writes[0].t, 5u);
  EXPECT_EQ(c.host.writes[0].reg, 0x20);
  EXPECT_EQ(c.host.writes[0].value, 0x07);
  EXPECT_EQ(c.host.writes[1].reg, 0x04);
  EXPECT_EQ(c.host.writes[1].value, 0x80);
  EXPECT_EQ(c.host.writes[2].t, 12u);
  EXPECT_EQ(c.host.writes[2].reg, 0xFF);
  EXPECT_EQ(c.opl.reg(0x20), 0x07);
}

// One timer started at time 1000 with a count: when it first expires and the
// status bits it shows.
struct TimerCase {
  const char* name;
  std::uint8_t count_reg, count, control;
  std::uint64_t expiry_us;  // after the start; 0: never shows
  std::uint8_t status;      // status once expired
};

TEST(OplCard, TimersExpireAfterTheirSteps) {
  const TimerCase cases[] = {
      {"timer 1, one step", 0x02, 0xFF, 0x21, 80, 0xC0},
      {"timer 1, 16 steps", 0x02, 0xF0, 0x21, 16 * 80, 0xC0},
      {"timer 1, full count", 0x02, 0x00, 0x21, 256 * 80, 0xC0},
      {"timer 2, one step", 0x03, 0xFF, 0x42, 320, 0xA0},
      {"timer 2, 3 steps", 0x03, 0xFD, 0x42, 3 * 320, 0xA0},
      {"timer 1 masked", 0x02, 0xFF, 0x41, 0, 0},
      {"timer 2 masked", 0x03, 0xFF, 0x22, 0, 0},
  };
  for (const TimerCase& k : cases) {
    SCOPED_TRACE(k.name);
    Card c;
    c.out(900, k.count_reg, k.count);
    c.out(1000, 0x04, k.control);
    EXPECT_EQ(c.status(1000), 0x00);
    if (k.expiry_us == 0) {
      EXPECT_EQ(c.status(1000 + 300000), 0x00);
      continue;
    }
    EXPECT_EQ(c.status(1000 + k.expiry_us - 1), 0x00);
    EXPECT_EQ(c.status(1000 + k.expiry_us), k.status);
    EXPECT_EQ(c.status(1000 + 10 * k.expiry_us), k.status);  // the flag stays until reset
  }
}

TEST(OplCard, BothTimersSetBothFlags) {
  Card c;
  c.out(0, 0x02, 0xFF);
  c.out(0, 0x03, 0xFF);
  c.out(0, 0x04, 0x03);
  EXPECT_EQ(c.status(80), 0xC0);
  EXPECT_EQ(c.status(319), 0xC0);
  EXPECT_EQ(c.status(320), 0xE0);
}

TEST(OplCard, ResetClearsFlagsWhileTheTimerKeepsCounting) {
  Card c;
  c.out(0, 0x02, 0xF6);  // 10 steps: 800 us
  c.out(100, 0x04, 0x01);
  EXPECT_EQ(c.status(900), 0xC0);
  c.out(950, 0x04, 0x80);  // only the flags
  EXPECT_EQ(c.status(950), 0x00);
  EXPECT_EQ(c.status(1699), 0x00);  // reloaded at 900
  EXPECT_EQ(c.status(1700), 0xC0);
  // Many periods later the timer is still in step with its start.
  c.out(1000000, 0x04, 0x80);
  EXPECT_EQ(c.status(100 + 1250 * 800 - 1), 0x00);
  EXPECT_EQ(c.status(100 + 1250 * 800), 0xC0);
}

TEST(OplCard, ReloadTakesTheCountRegisterAsItIsThen) {
  Card c;
  c.out(0, 0x02, 0xFF);
  c.out(0, 0x04, 0x01);
  c.out(40, 0x02, 0xFE);  // the running period is kept
  EXPECT_EQ(c.status(80), 0xC0);
  c.out(81, 0x04, 0x80);
  EXPECT_EQ(c.status(80 + 159), 0x00);
  EXPECT_EQ(c.status(80 + 160), 0xC0);
}

TEST(OplCard, StoppingAndMaskingTimers) {
  Card c;
  c.out(0, 0x02, 0xFF);
  c.out(0, 0x04, 0x01);
  c.out(50, 0x04, 0x60);  // stopped and masked before it expires
  EXPECT_EQ(c.status(10000), 0x00);
  // Restarting counts from the new start.
  c.out(20000, 0x04, 0x01);
  EXPECT_EQ(c.status(20079), 0x00);
  EXPECT_EQ(c.status(20080), 0xC0);
  // 80h leaves the timer running and unmasked.
  c.out(20100, 0x04, 0x80);
  EXPECT_EQ(c.status(20160), 0xC0);
  // A masked timer's overflow shows no flag, an unmasked one does again.
  c.out(20170, 0x04, 0x80);
  c.out(20170, 0x04, 0x41);
  EXPECT_EQ(c.status(21000), 0x00);
  c.out(21010, 0x04, 0x01);  // still running: no restart
  EXPECT_EQ(c.status(21039), 0x00);
  EXPECT_EQ(c.status(21040), 0xC0);
}

// The detection of the AdLib card, written straight to the card.
TEST(OplCard, DetectionSequenceReads00ThenC0) {
  Card c;
  std::uint64_t t = 0;
  c.out(t++, 0x01, 0x00);
  c.out(t++, 0x04, 0x60);
  c.out(t++, 0x04, 0x80);
  const std::uint8_t s1 = c.status(t++);
  c.out(t++, 0x02, 0xFF);
  c.out(t++, 0x04, 0x21);
  t += 200;
  const std::uint8_t s2 = c.status(t++);
  EXPECT_EQ(s1 & 0xE0, 0x00);
  EXPECT_EQ(s2 & 0xE0, 0xC0);
  EXPECT_EQ(s2, 0xC0);  // the low bits read 0
  c.out(t++, 0x04, 0x60);
  c.out(t++, 0x04, 0x80);
  EXPECT_EQ(c.status(t), 0x00);
}

}  // namespace
