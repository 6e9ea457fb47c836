// The real-time clock and the BIOS event wait: the count at 0040:009Ch, on
// virtual time and on a live clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dos.h"
#include "headless/headless.h"
#include "machine.h"
#include "support/harness.h"

using qvtest::Pc;

namespace {

std::uint64_t tick_time(std::uint64_t tick) {
  return (tick * 1000000 + 1023) / 1024;
}

std::uint32_t count() {
  return dos::peek(0x40, 0x9C) | static_cast<std::uint32_t>(dos::peek(0x40, 0x9E)) << 16;
}

// A live host whose clock moves only as the PC spends time or sleeps.
struct SteppedClock final : emu::Host {
  std::uint64_t clock = 0;
  int sleeps = 0;
  bool live() const override { return true; }
  std::uint64_t clock_us() override { return clock; }
  void sleep_until(std::uint64_t t) override {
    ++sleeps;
    clock = std::max(clock, t);
  }
  bool take_key(std::uint64_t, emu::KeyEvent&) override { return false; }
};

// One frame of a stopwatch as the game keeps it: set the count, poll it
// until `us` have passed.
struct Frame {
  std::uint64_t set, ended, due;  // set, left the loop, the tick that made it pass
  std::uint64_t clock_at_set;     // the host's clock once the count was set
  int sleeps;
};

Frame stopwatch_frame(SteppedClock& host, std::uint32_t us) {
  Frame f{};
  const int sleeps = host.sleeps;
  dos::poke(0x40, 0x9E, 0x7FFF);
  dos::poke(0x40, 0x9C, 0xFFFF);
  f.set = emu::Machine::current().now();
  f.clock_at_set = host.clock;
  while (0x7FFFFFFFu - count() < us) {
  }
  f.ended = emu::Machine::current().now();
  // The count falls 976 at each tick: the one that takes it past `us`.
  const std::uint64_t ticks = (us + 975) / 976;
  f.due = tick_time(f.set * 1024 / 1000000 + ticks);
  f.sleeps = host.sleeps - sleeps;
  return f;
}

}  // namespace

TEST(PcRtc, EventWaitCountsDownAndEnds) {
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

TEST(PcRtc, LiveStopwatchEndsEachFrameWhereVirtualTimeDoes) {
  // The same stopwatch frames on a live clock and on virtual time: machine
  // time moves alike, tick by tick. The live PC runs ahead through the ticks
  // and sleeps only at the retraces and before the next entry that is not
  // the poll, so, for a program with a keyboard handler of its own (which
  // may look at a key anywhere), the wall clock has caught up whenever the
  // program acts.
  auto frames = [](emu::Host& host, SteppedClock* live) {
    emu::Machine machine(host);
    volatile std::uint8_t flag = 0;
    std::vector<Frame> out;
    SteppedClock unused;
    machine.run([&] {
      dos::setvect(9, [] { dos::outportb(0x20, 0x20); });
      qvtest::start_event_wait(flag);
      for (int i = 0; i < 6; ++i) out.push_back(stopwatch_frame(live ? *live : unused, 18000));
      for (int i = 0; i < 4; ++i) out.push_back(stopwatch_frame(live ? *live : unused, 9000));
      return 0;
    });
    return out;
  };
  SteppedClock live;
  const std::vector<Frame> a = frames(live, &live);
  host::HeadlessHost virtual_host;
  const std::vector<Frame> b = frames(virtual_host, nullptr);
  ASSERT_EQ(a.size(), 10u);
  ASSERT_EQ(b.size(), 10u);
  for (std::size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a[i].set, b[i].set);
    EXPECT_EQ(a[i].ended, b[i].ended);
    EXPECT_GE(a[i].ended, a[i].due);
    EXPECT_LE(a[i].ended, a[i].due + 30);  // on the tick, give or take the reads
    EXPECT_GE(a[i].clock_at_set + 3,
              a[i].set);  // give or take the pokes' own time, and the handler's setting
    // A sleep at each retrace passed and about the entries that set the
    // count again, never one at each of the 9 or 18 ticks.
    const auto retraces = static_cast<int>(a[i].ended / emu::kFrameUs - a[i].set / emu::kFrameUs);
    EXPECT_GE(a[i].sleeps, 1);
    EXPECT_LE(a[i].sleeps, retraces + 3);
  }
  // Past its last poll the PC is at most a retrace ahead of the wall clock.
  EXPECT_GE(live.clock + emu::kFrameUs, a.back().ended);
}

TEST(PcRtc, VirtualStopwatchStillSeesEveryTick) {
  // On virtual time the count is waited for tick by tick, whatever the
  // program did before: the answer of each read falls on its microsecond.
  Pc pc;
  volatile std::uint8_t flag = 0;
  std::vector<std::uint32_t> seen;
  pc.run([&] {
    qvtest::start_event_wait(flag);
    for (int frame = 0; frame < 3; ++frame) {
      dos::poke(0x40, 0x9E, 0x7FFF);
      dos::poke(0x40, 0x9C, 0xFFFF);
      for (std::uint32_t c = count(); 0x7FFFFFFFu - c < 18000; c = count())
        if (seen.empty() || seen.back() != c) seen.push_back(c);
    }
  });
  // Each frame's counts, 976 apart, none skipped.
  int steps = 0;
  for (std::size_t i = 1; i < seen.size(); ++i) {
    if (seen[i] > seen[i - 1]) continue;  // the count set again
    EXPECT_EQ(seen[i - 1] - seen[i], 976u) << i;
    ++steps;
  }
  EXPECT_GE(steps, 3 * 17);
}
