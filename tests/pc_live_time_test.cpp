// Machine time on a live clock: a key that arrives ends the wait at the
// machine time the PC takes it, one behind machine time is taken past the
// PC's last look, the retraces of a long wait are shown without the
// program, a retrace slept past is handed over ahead, and the same key at
// that time on virtual time gives the same run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "dos.h"
#include "headless/headless.h"
#include "machine.h"
#include "support/harness.h"

namespace {

// A live host whose wall clock moves only as the PC sleeps, and a user who
// presses A when it reaches `key_at`. With `at_wait` the key comes instead
// just as the PC, having looked for keys, asks when the next is due before
// it waits, stamped with the clock then. `came` is the machine time then.
struct LiveUser final : emu::Host {
  std::uint64_t clock = 0, key_at = 0, taken_at = 0, came = 0;
  bool at_wait = false;
  bool pushed = false, taken = false;
  int retraces = 0;
  bool live() const override { return true; }
  std::uint64_t clock_us() override { return clock; }
  void sleep_until(std::uint64_t t) override {
    if (!at_wait && !pushed && key_at < t) {
      clock = std::max(clock, key_at);  // woken by the key
      push();
      return;
    }
    clock = std::max(clock, t);
  }
  void push() {
    pushed = true;
    came = emu::Machine::current().now();
  }
  bool take_key(std::uint64_t now, emu::KeyEvent& ev) override {
    if (!pushed || taken || now < key_at) return false;
    taken = true;
    taken_at = now;
    ev = {key_at, 0x1E, 'a'};
    return true;
  }
  std::uint64_t next_key_time() override {
    if (at_wait && !pushed) {
      key_at = clock;
      push();
    }
    return pushed && !taken ? key_at : emu::kNever;
  }
  void retrace(std::uint64_t, const emu::Screen&) override { ++retraces; }
};

struct Seen {
  std::uint64_t seen = 0, after = 0;  // machine time once kbhit saw the key; after the frame wait
  int polls = 0, ch = 0;
};

// Makes `work` port writes, polls kbhit until the key, reads it, then
// waits out one retrace.
Seen program(emu::Machine& machine, int work = 0) {
  Seen r;
  machine.run([&] {
    for (int i = 0; i < work; ++i) dos::outportb(0x80, 0);
    while (!dos::kbhit()) ++r.polls;
    r.seen = emu::Machine::current().now();
    r.ch = dos::getch();
    while (dos::inportb(0x3DA) & 8) {
    }
    while (!(dos::inportb(0x3DA) & 8)) {
    }
    r.after = emu::Machine::current().now();
    return 0;
  });
  return r;
}

TEST(PcLiveTime, KeyEndsTheWaitWhereItIsTakenAndReplaysAlike) {
  LiveUser user;
  user.key_at = 1234567;
  emu::Machine live(user);
  const Seen a = program(live);
  ASSERT_TRUE(user.taken);
  EXPECT_EQ(a.ch, 'a');
  EXPECT_EQ(user.taken_at, user.key_at);  // the wait ended as it came
  EXPECT_GE(a.seen, user.key_at);
  EXPECT_LE(a.seen, user.key_at + 30);
  // The 1.2 s of waiting showed its retraces, and the program was not run
  // for each of them.
  EXPECT_GE(user.retraces, 80);
  EXPECT_LT(a.polls, 40);
  EXPECT_GE(user.clock + 1000, a.after);  // slept up to the retrace it waited for

  // The key at the time it was taken, on virtual time: the same run.
  host::HeadlessHost h;
  h.add_key(user.taken_at, 0x1E, 'a');
  emu::Machine virt(h);
  const Seen b = program(virt);
  EXPECT_EQ(b.seen, a.seen);
  EXPECT_EQ(b.after, a.after);
  EXPECT_EQ(b.polls, a.polls);
}

// A key that comes while machine time is ahead of the wall clock, after
// the PC last looked for keys: asleep (the clock wakes the PC short of its
// machine time), or just before the PC waits. It is taken past that look,
// where virtual time, given the key at the time it was taken, stops for it
// too: the same polls, the same times.
TEST(PcLiveTime, KeyComingBehindMachineTimeIsTakenWhereVirtualTimeTakesIt) {
  struct Case {
    const char* name;
    int work;              // machine time the program runs ahead of the clock
    std::uint64_t key_at;  // for a key that wakes the PC
    bool at_wait;
  };
  for (const Case& c : {Case{"woken asleep", 600, 300, false}, Case{"before the wait", 0, 0, true},
                        Case{"before the wait, ahead", 600, 0, true}}) {
    SCOPED_TRACE(c.name);
    LiveUser user;
    user.key_at = c.key_at;
    user.at_wait = c.at_wait;
    emu::Machine live(user);
    const Seen a = program(live, c.work);
    ASSERT_TRUE(user.taken);
    EXPECT_EQ(a.ch, 'a');
    EXPECT_LT(user.key_at, user.came);  // the machine was ahead of the clock
    // Never before it came; where exactly, virtual time follows (below).
    EXPECT_GE(user.taken_at, user.came);
    EXPECT_LE(user.taken_at, user.came + 1);

    host::HeadlessHost h;
    h.add_key(user.taken_at, 0x1E, 'a');
    emu::Machine virt(h);
    const Seen b = program(virt, c.work);
    EXPECT_EQ(b.seen, a.seen);
    EXPECT_EQ(b.after, a.after);
    EXPECT_EQ(b.polls, a.polls);
  }
}

// In the program: waits `us` on the BIOS stopwatch, as a game's frame
// does (18,000 us).
void stopwatch_wait(volatile std::uint8_t& flag, std::uint32_t us = 18000) {
  qvtest::start_event_wait(flag);
  dos::poke(0x40, 0x9E, 0x7FFF);
  dos::poke(0x40, 0x9C, 0xFFFF);
  auto count = [] {
    return dos::peek(0x40, 0x9C) | static_cast<std::uint32_t>(dos::peek(0x40, 0x9E)) << 16;
  };
  while (0x7FFFFFFFu - count() < us) {
  }
}

// One such frame as the whole program; the machine time it ended at.
std::uint64_t stopwatch_frame(emu::Machine& machine) {
  std::uint64_t ended = 0;
  volatile std::uint8_t flag = 0;
  machine.run([&] {
    stopwatch_wait(flag);
    ended = emu::Machine::current().now();
    return 0;
  });
  return ended;
}

// A host that takes retraces ahead (or not) and notes where the PC slept
// to; A comes at `key_at` (never by default).
struct AheadUser final : emu::Host {
  bool take = true, taken = false;
  std::uint64_t clock = 0, key_at = emu::kNever;
  std::vector<std::uint64_t> aheads, sleeps, retraces, clocks;  // clocks: at each retrace
  bool live() const override { return true; }
  std::uint64_t clock_us() override { return clock; }
  void sleep_until(std::uint64_t t) override {
    sleeps.push_back(t);
    clock = std::max(clock, taken ? t : std::min(t, key_at));  // woken by the key
  }
  bool take_key(std::uint64_t now, emu::KeyEvent& ev) override {
    if (taken || now < key_at) return false;
    taken = true;
    ev = {key_at, 0x1E, 'a'};
    return true;
  }
  // Known once it has come, as a live user's.
  std::uint64_t next_key_time() override {
    return !taken && clock >= key_at ? key_at : emu::kNever;
  }
  void retrace(std::uint64_t now, const emu::Screen&) override {
    retraces.push_back(now);
    clocks.push_back(clock);
  }
  bool retrace_ahead(std::uint64_t at, const emu::Screen&) override {
    if (take) aheads.push_back(at);
    return take;
  }
};

// A frame's wait that spans a retrace: taken ahead, the PC sleeps once,
// to the wait's end, not at the retrace; the machine's time and the
// retraces it passes are those of a PC that woke for it, and of virtual time.
TEST(PcLiveTime, RetraceSleptPastIsHandedOverAheadAndChangesNothing) {
  const std::uint64_t next = emu::kFrameUs;  // the retrace inside the wait
  AheadUser ahead, woken;
  woken.take = false;
  emu::Machine a(ahead), w(woken);
  const std::uint64_t ended = stopwatch_frame(a);
  EXPECT_EQ(stopwatch_frame(w), ended);
  ASSERT_GT(ended, next);

  EXPECT_NE(std::find(ahead.aheads.begin(), ahead.aheads.end(), next), ahead.aheads.end());
  EXPECT_EQ(std::count(ahead.sleeps.begin(), ahead.sleeps.end(), next), 0);
  EXPECT_EQ(std::count(woken.sleeps.begin(), woken.sleeps.end(), next), 1);
  EXPECT_LT(ahead.sleeps.size(), woken.sleeps.size());
  // Each retrace still reported once, the one ahead once the PC woke past it.
  ASSERT_EQ(ahead.retraces.size(), woken.retraces.size());
  for (std::size_t i = 0; i < ahead.retraces.size(); ++i)
    EXPECT_EQ(emu::Vga::frame_index(ahead.retraces[i]), emu::Vga::frame_index(woken.retraces[i]));

  host::HeadlessHost h;
  emu::Machine virt(h);
  EXPECT_EQ(stopwatch_frame(virt), ended);
}

// A long wait on the stopwatch alone runs ahead of the wall clock by a
// frame at most, however many retraces it spans: the PC still sleeps.
TEST(PcLiveTime, StopwatchWaitRunsAheadByAFrameAtMost) {
  AheadUser user;
  emu::Machine live(user);
  volatile std::uint8_t flag = 0;
  live.run([&] {
    stopwatch_wait(flag, 200000);
    return 0;
  });
  ASSERT_GE(user.retraces.size(), 12u);
  EXPECT_FALSE(user.sleeps.empty());
  for (std::size_t i = 0; i < user.retraces.size(); ++i)
    EXPECT_LE(user.retraces[i], user.clocks[i] + 2 * emu::kFrameUs) << "retrace " << i;
}

// Where the BIOS owns the keyboard, a frame that waits for the retrace,
// draws, then looks for a key sleeps once: the retrace's picture is handed
// over and the drawing runs ahead, and the wall clock has caught up by the
// look. Virtual time runs the same frames.
TEST(PcLiveTime, RetraceFrameOfABiosKeyboardProgramSleepsOnce) {
  struct Look {
    std::uint64_t now = 0, clock = 0;
  };
  auto frames = [](emu::Machine& machine, AheadUser* user) {
    std::vector<Look> looks;
    machine.run([&] {
      for (int f = 0; f < 6; ++f) {
        while (dos::inportb(0x3DA) & 8) {
        }
        while (!(dos::inportb(0x3DA) & 8)) {
        }
        for (int i = 0; i < 3000; ++i) dos::outportb(0x80, 0);  // 3 ms of drawing
        dos::kbhit();
        looks.push_back({emu::Machine::current().now(), user ? user->clock : 0});
      }
      return 0;
    });
    return looks;
  };
  AheadUser user;
  emu::Machine live(user);
  const std::vector<Look> a = frames(live, &user);
  host::HeadlessHost h;
  h.add_key(10'000'000, 0x1E, 'a');  // a key to come: the looks are not hopeless
  emu::Machine virt(h);
  const std::vector<Look> b = frames(virt, nullptr);
  ASSERT_EQ(a.size(), 6u);
  ASSERT_EQ(b.size(), 6u);
  for (std::size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a[i].now, b[i].now);
    EXPECT_GE(a[i].clock + 1, a[i].now);  // caught up by the look
  }
  EXPECT_LE(user.sleeps.size(), a.size() + 2);  // once a frame, not at the retrace too
  EXPECT_GE(user.aheads.size(), a.size() - 1);
}

// A wait for a key alone has no time of its own to sleep on to: the PC
// still sleeps from retrace to retrace, never "until never".
TEST(PcLiveTime, KeyWaitSleepsToEachRetraceNotUntilNever) {
  AheadUser user;
  user.key_at = 500000;
  emu::Machine live(user);
  int ch = 0;
  live.run([&] {
    ch = dos::getch();
    return 0;
  });
  EXPECT_EQ(ch, 'a');
  ASSERT_FALSE(user.sleeps.empty());
  for (std::uint64_t t : user.sleeps) EXPECT_LE(t, user.key_at + emu::kFrameUs);
}

// A key that comes while the program polls its stopwatch, with the PC
// running ahead of the wall clock through the ticks: the program's next
// look at the keyboard, once the wait is over, sees it.
TEST(PcLiveTime, KeyDuringAStopwatchWaitIsThereWhenTheProgramLooks) {
  struct Out {
    std::uint64_t ended = 0;
    bool hit = false;
  };
  auto frame = [](emu::Machine& machine) {
    Out o;
    volatile std::uint8_t flag = 0;
    machine.run([&] {
      stopwatch_wait(flag);
      o.ended = emu::Machine::current().now();
      o.hit = dos::kbhit() != 0;
      return 0;
    });
    return o;
  };
  LiveUser user;
  user.key_at = 9000;
  emu::Machine live(user);
  const Out a = frame(live);
  EXPECT_TRUE(user.taken);
  EXPECT_TRUE(a.hit);
  EXPECT_GE(user.clock, a.ended);  // the wall clock caught up before the look

  // The key at the time it was taken, on virtual time: the same frame.
  host::HeadlessHost h;
  h.add_key(user.taken_at, 0x1E, 'a');
  emu::Machine virt(h);
  const Out b = frame(virt);
  EXPECT_EQ(b.ended, a.ended);
  EXPECT_TRUE(b.hit);
}

}  // namespace
