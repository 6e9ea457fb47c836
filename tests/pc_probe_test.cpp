// The benchmark's hooks into the PC: the probe's view of the CPU thread, and
// the spinning waits of the baseline on a live clock.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <tuple>
#include <vector>

#include "dos.h"
#include "machine.h"
#include "support/harness.h"

namespace {

struct Seen final : emu::Probe {
  std::vector<std::tuple<std::uint64_t, int, std::uint64_t>> interrupts;  // now, vector, key time
  std::vector<std::tuple<std::uint64_t, std::uint16_t, std::uint8_t>> reads, writes;
  std::vector<std::tuple<std::uint16_t, std::uint16_t, std::uint16_t>> pokes;

  void port_read(std::uint64_t now, std::uint16_t port, std::uint8_t v) override {
    reads.emplace_back(now, port, v);
  }
  void port_write(std::uint64_t now, std::uint16_t port, std::uint8_t v) override {
    writes.emplace_back(now, port, v);
  }
  void poke(std::uint64_t, std::uint16_t seg, std::uint16_t off, std::uint16_t v) override {
    pokes.emplace_back(seg, off, v);
  }
  void interrupt(std::uint64_t now, int vector, std::uint64_t key) override {
    interrupts.emplace_back(now, vector, key);
  }
};

std::vector<std::uint8_t> g_codes;

void take_code() {
  g_codes.push_back(dos::inportb(0x60));
  dos::outportb(0x20, 0x20);
}

TEST(PcProbe, SeesEachInterruptWithItsCodesDueTimeAndTheBusAtItsOwnTime) {
  g_codes.clear();
  qvtest::Pc pc;
  Seen seen;
  pc.machine.set_probe(&seen);
  // Two codes queued together, due apart, and a third due before the second
  // is taken: each interrupt carries the time of the code it brings.
  pc.host.add_key(1000, 0xE0);
  pc.host.add_key(1500, 0x4B);
  pc.host.add_key(1500, 0xCB);
  pc.run([] {
    dos::setvect(9, &take_code);
    while (g_codes.size() < 3) dos::halt();
    dos::poke(0x40, 0x9E, 0x7FFF);
    dos::outportb(0x389, 0x21);
    // A retrace wait: the idle detector jumps time to the edge.
    while (dos::inportb(0x3DA) & 8) {
    }
    while (!(dos::inportb(0x3DA) & 8)) {
    }
  });
  ASSERT_EQ(seen.interrupts.size(), 3u);
  const std::uint64_t due[] = {1000, 1500, 1500};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto [now, vector, key] = seen.interrupts[i];
    EXPECT_EQ(vector, 9);
    EXPECT_EQ(key, due[i]);
    EXPECT_GE(now, key);
  }
  EXPECT_EQ(g_codes, (std::vector<std::uint8_t>{0xE0, 0x4B, 0xCB}));
  EXPECT_EQ(
      seen.pokes,
      (std::vector<std::tuple<std::uint16_t, std::uint16_t, std::uint16_t>>{{0x40, 0x9E, 0x7FFF}}));
  ASSERT_FALSE(seen.writes.empty());
  EXPECT_EQ(std::get<1>(seen.writes.back()), 0x389);
  EXPECT_EQ(std::get<2>(seen.writes.back()), 0x21);
  // Every status read comes with the time it was made, also the one after
  // which the machine waited: its value agrees with the retrace at that time.
  int outside = 0, inside = 0;
  for (const auto& [now, port, v] : seen.reads) {
    if (port != 0x3DA) continue;
    ++((v & 8) ? inside : outside);
    EXPECT_EQ((v & 8) != 0, emu::Vga::in_retrace(now)) << "read at " << now;
  }
  EXPECT_GE(outside, 8);  // enough for the idle detector to wait
  EXPECT_EQ(inside, 1);
}

// A live host on the real clock, with one key due at a moment.
struct LiveClock final : emu::Host {
  const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::uint64_t key_at = emu::kNever;
  bool key_taken = false;
  int sleeps = 0;

  bool live() const override { return true; }
  std::uint64_t clock_us() override {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
  }
  void sleep_until(std::uint64_t t) override {
    ++sleeps;
    std::this_thread::sleep_until(start + std::chrono::microseconds(t));
  }
  bool take_key(std::uint64_t now, emu::KeyEvent& ev) override {
    if (key_taken || now < key_at) return false;
    ev = {key_at, 0x1E, 0};
    key_taken = true;
    return true;
  }
  std::uint64_t next_key_time() override { return key_taken ? emu::kNever : key_at; }
  // A run that goes wrong ends instead of hanging.
  bool quit_requested() override { return clock_us() > 10'000'000; }
};

TEST(PcProbe, SpinningWaitsNeverSleepYetKeepTheClockAndTakeTheKey) {
  for (const bool spin : {true, false}) {
    SCOPED_TRACE(spin ? "spinning" : "sleeping");
    g_codes.clear();
    LiveClock host;
    emu::Settings settings;
    settings.spin_waits = spin;
    emu::Machine machine(host, settings);
    std::uint64_t at_key = 0, clock_at_key = 0, at_edge = 0;
    bool was_in = false;
    machine.run([&] {
      dos::setvect(9, &take_code);
      host.key_at = host.clock_us() + 3000;
      while (g_codes.empty()) dos::halt();
      at_key = emu::Machine::current().now();
      clock_at_key = host.clock_us();
      was_in = dos::inportb(0x3DA) & 8;
      while (((dos::inportb(0x3DA) & 8) != 0) == was_in) {
      }
      at_edge = emu::Machine::current().now();
      return 0;
    });
    ASSERT_EQ(g_codes, std::vector<std::uint8_t>{0x1E});
    EXPECT_GE(at_key, host.key_at);
    // The wait ended at its edge, by the clock.
    EXPECT_NE(emu::Vga::in_retrace(at_edge), was_in);
    EXPECT_GT(at_edge, at_key);
    // Machine time never runs ahead of the clock while the waits spin.
    EXPECT_LE(at_key, clock_at_key + 50);
    EXPECT_LE(machine.now(), host.clock_us() + 50);
    if (spin) {
      EXPECT_EQ(host.sleeps, 0);
    } else {
      EXPECT_GT(host.sleeps, 0);
    }
  }
}

}  // namespace
