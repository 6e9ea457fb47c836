// The frame stopwatch on the headless clock.
#include <gtest/gtest.h>

#include <vector>

#include "dos.h"
#include "input/timer.h"
#include "support/harness.h"

using qvtest::ms;
using qvtest::Pc;
using qvtest::sec;

namespace {

std::uint64_t now() {
  return emu::Machine::current().now();
}

// Machine time of RTC tick k.
std::uint64_t ticktime(std::uint64_t k) {
  return (k * 1000000 + 1023) / 1024;
}

// Spends `us` microseconds of machine time in port reads that change nothing.
void spend(std::uint64_t us) {
  const std::uint64_t end = now() + us;
  while (now() < end) dos::outportb(0x80, 0);
}

// Idles until machine time t without entering any wait of the program's own.
void idleuntil(Pc& pc, std::uint64_t t) {
  pc.host.add_key(t, 0x39);
  pc.host.add_key(t, 0xB9);
  while (now() < t) dos::halt();
  while (dos::kbhit()) dos::getch();
}

}  // namespace

TEST(InputTimer, ArmsTheEventWaitAndStopsIt) {
  Pc pc;
  bool armed = false, after = true;
  pc.run([&] {
    qv::inittimer();
    armed = emu::Machine::current().event_wait_armed();
    qv::stoptimer();
    after = emu::Machine::current().event_wait_armed();
  });
  EXPECT_TRUE(armed);
  EXPECT_FALSE(after);
}

TEST(InputTimer, ReadsZeroUntilTheNextTick) {
  Pc pc;
  std::vector<std::int32_t> before;
  std::int32_t first = -1;
  std::uint64_t restart = 0, changed = 0;
  pc.run([&] {
    qv::inittimer();
    spend(300);
    qv::sethtime();
    restart = now();
    std::int32_t r;
    while ((r = qv::gethtime()) == 0) before.push_back(r);
    first = r;
    changed = now();
  });
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(first, 976);
  const std::uint64_t tick = ticktime(restart * 1024 / 1000000 + 1);
  EXPECT_GE(changed, tick);
  EXPECT_LE(changed, tick + 3);
}

TEST(InputTimer, ReadingsRiseInTicksAndNeverFall) {
  Pc pc;
  std::vector<std::int32_t> seen;
  pc.run([&] {
    qv::inittimer();
    for (int restart = 0; restart < 3; ++restart) {
      spend(137 * restart);
      qv::sethtime();
      // The first carry into the high half comes at the 68th tick (66 ms); a
      // reading torn by it is 65,536 too large, which ends any frame wait.
      const std::uint64_t end = now() + ms(60);
      while (now() < end) seen.push_back(qv::gethtime());
      seen.push_back(-1);  // marks a restart
    }
  });
  std::int32_t prev = 0;
  int ticks = 0;
  for (std::int32_t r : seen) {
    if (r == -1) {
      prev = 0;
      continue;
    }
    EXPECT_EQ(r % 976, 0) << r;
    EXPECT_GE(r, prev);
    if (r > prev) ++ticks;
    prev = r;
  }
  // About 61 ticks in each 60 ms; all of them seen, none skipped.
  EXPECT_GE(ticks, 3 * 60);
}

TEST(InputTimer, FrameWaitsEndAtTheFirstTickPastThePeriod) {
  struct Case {
    std::int32_t period, reading;
  };
  for (const Case c : {Case{18000, 18544}, Case{15000, 15616}}) {
    for (std::uint64_t offset : {0, 100, 488, 900, 975}) {
      Pc pc;
      std::int32_t r = 0;
      std::uint64_t took = 0;
      pc.run([&] {
        qv::inittimer();
        spend(offset);
        qv::sethtime();
        const std::uint64_t start = now();
        while ((r = qv::gethtime()) < c.period) {
        }
        took = now() - start;
      });
      EXPECT_EQ(r, c.reading) << c.period << " offset " << offset;
      const std::uint64_t ticks = static_cast<std::uint64_t>(c.reading / 976);
      // Between (ticks - 1) and ticks tick periods after the restart.
      EXPECT_GE(took, (ticks - 1) * 1000000 / 1024) << c.period << " offset " << offset;
      EXPECT_LE(took, ticks * 1000000 / 1024 + 5) << c.period << " offset " << offset;
    }
  }
}

TEST(InputTimer, AnOverrunFrameIsFollowedAtOnceByAFullOne) {
  Pc pc;
  std::uint64_t late_wait = 0, next_frame = 0;
  std::int32_t late = 0;
  pc.run([&] {
    qv::inittimer();
    qv::sethtime();
    spend(ms(25));
    const std::uint64_t t = now();
    while ((late = qv::gethtime()) < 18000) {
    }
    late_wait = now() - t;
    qv::sethtime();
    const std::uint64_t s = now();
    while (qv::gethtime() < 18000) {
    }
    next_frame = now() - s;
  });
  EXPECT_GE(late, 24 * 976);
  EXPECT_LE(late_wait, 5u);
  EXPECT_GE(next_frame, 17500u);
  EXPECT_LE(next_frame, 18600u);
}

TEST(InputTimer, KeepsRunningBeyondTheEventWait) {
  // Idle spans past the wait's 71.6 minutes from arming and 35.8 from a restart.
  struct Case {
    const char* what;
    bool restart_first;
  };
  for (const Case c : {Case{"no restart for 80 minutes", false}, Case{"80 minutes idle", true}}) {
    Pc pc;
    std::int32_t at30 = 0, at80 = 0, wait_end = 0;
    std::vector<std::int32_t> rising;
    pc.run([&] {
      qv::inittimer();
      if (c.restart_first) qv::sethtime();
      idleuntil(pc, sec(30 * 60));
      at30 = qv::gethtime();
      idleuntil(pc, sec(80 * 60));
      at80 = qv::gethtime();
      for (int frame = 0; frame < 3; ++frame) {
        qv::sethtime();
        rising.push_back(qv::gethtime());
        // Bounded: a stopwatch that stood still would never end the wait.
        for (int n = 0; n < 100000 && (wait_end = qv::gethtime()) < 18000; ++n) {
        }
      }
    });
    if (c.restart_first) {
      EXPECT_GE(at80, at30) << c.what;
    }
    EXPECT_EQ(rising, (std::vector<std::int32_t>{0, 0, 0})) << c.what;
    EXPECT_EQ(wait_end, 18544) << c.what;
  }
}
