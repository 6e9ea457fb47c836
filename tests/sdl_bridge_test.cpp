// The bridge without a window: a picture handed over ahead of its retrace
// waits for the retrace's time, and the PC on its fiber gives the thread
// back at each wait, to run again at its time, at a key, after a pause or
// to end.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <thread>

#include "desktop/bridge.h"
#include "desktop/fiber.h"
#include "vga.h"

namespace {

emu::Screen picture(std::array<std::uint8_t, 64000>& vram, std::array<std::uint8_t, 768>& dac) {
  emu::Screen s;
  s.mode = emu::VideoMode::vga320x200;
  s.vram = vram.data();
  s.dac = dac.data();
  return s;
}

TEST(SdlBridge, PictureAheadOfItsRetraceWaitsForItsTime) {
  std::array<std::uint8_t, 64000> vram{};
  std::array<std::uint8_t, 768> dac{};
  host::PcBridge pc;
  host::Frame out;
  std::uint64_t gen = 0;
  pc.publish(picture(vram, dac), 0);
  ASSERT_TRUE(pc.latest(out, gen));
  EXPECT_FALSE(pc.us_to_next_look().has_value());  // nothing more to show

  vram[320 * 100 + 5] = 7;
  const std::uint64_t at = pc.now_us() + 60000;
  ASSERT_TRUE(pc.retrace_ahead(at, picture(vram, dac)));
  EXPECT_FALSE(pc.latest(out, gen));
  EXPECT_EQ(out.vram[320 * 100 + 5], 0);
  const auto look = pc.us_to_next_look();
  ASSERT_TRUE(look.has_value());
  EXPECT_GT(*look, 50000u);
  EXPECT_LE(*look, 60100u);

  while (pc.now_us() < at) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(pc.us_to_next_look(), 0u);
  ASSERT_TRUE(pc.latest(out, gen));
  EXPECT_EQ(out.vram[320 * 100 + 5], 7);
  EXPECT_EQ(out.retrace_us, at);
  EXPECT_FALSE(pc.us_to_next_look().has_value());

  // A picture shown at once (a mode set) is due at once.
  vram[0] = 3;
  pc.publish(picture(vram, dac));
  EXPECT_EQ(pc.us_to_next_look(), 0u);
}

TEST(SdlBridge, PcGivesTheThreadBackAtEachWait) {
  host::PcBridge pc;
  int woken = 0;
  std::uint64_t target = 0;
  host::Fiber fiber([&] {
    while (!pc.quit_requested()) {
      target = pc.clock_us() + 40000;
      pc.sleep_until(target);
      ++woken;
      emu::KeyEvent ev;
      while (pc.take_key(pc.clock_us(), ev)) {
      }
    }
    pc.finished(5);
  });
  pc.set_fiber(&fiber);
  pc.run_pc();
  EXPECT_EQ(woken, 0);
  EXPECT_FALSE(fiber.finished());
  auto left = pc.us_to_pc();
  ASSERT_TRUE(left.has_value());
  EXPECT_GT(*left, 30000u);
  EXPECT_LE(*left, 41000u);  // its moment, or a key's way through the window system after

  // Run early, it waits on for the same time.
  pc.run_pc();
  EXPECT_EQ(woken, 0);
  while (pc.us_to_pc() != 0u) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  pc.run_pc();
  EXPECT_EQ(woken, 1);

  // A key ends the wait at once.
  pc.push_codes({0x1E}, 'a');
  EXPECT_EQ(pc.us_to_pc(), 0u);
  pc.run_pc();
  EXPECT_EQ(woken, 2);
  EXPECT_GT(*pc.us_to_pc(), 0u);

  // Paused, it is not due, however long its wait has been over.
  pc.set_paused(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_FALSE(pc.us_to_pc().has_value());
  pc.set_paused(false);
  ASSERT_TRUE(pc.us_to_pc().has_value());

  // Asked to quit, it runs to its end.
  pc.quit();
  EXPECT_EQ(pc.us_to_pc(), 0u);
  pc.run_pc();
  EXPECT_TRUE(fiber.finished());
  EXPECT_TRUE(pc.done());
  EXPECT_EQ(pc.status(), 5);
  EXPECT_FALSE(pc.us_to_pc().has_value());
}

TEST(SdlBridge, PcRunningBehindGivesTheThreadBackNowAndThen) {
  host::PcBridge pc;
  int turns = 0;
  host::Fiber fiber([&] {
    // Never waits: reads the clock until asked to quit.
    while (!pc.quit_requested()) pc.clock_us();
    pc.finished(0);
  });
  pc.set_fiber(&fiber);
  const auto t0 = std::chrono::steady_clock::now();
  while (!fiber.finished() && turns < 3) {
    pc.run_pc();
    ++turns;
    EXPECT_EQ(pc.us_to_pc(), 0u);  // due again at once
  }
  EXPECT_EQ(turns, 3);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(60));
  pc.quit();
  pc.run_pc();
  EXPECT_TRUE(fiber.finished());
}

TEST(SdlBridge, PcRunLateSeesTheClockAsAtItsMoment) {
  host::PcBridge pc;
  std::uint64_t target = 0, woke_at = 0;
  bool took = true;
  std::uint64_t next_key = 0;
  host::Fiber fiber([&] {
    target = pc.clock_us() + 20000;
    pc.sleep_until(target);
    woke_at = pc.clock_us();
    emu::KeyEvent ev;
    took = pc.take_key(woke_at, ev);
    next_key = pc.next_key_time();
    pc.sleep_until(emu::kNever);
    pc.finished(0);
  });
  pc.set_fiber(&fiber);
  pc.run_pc();
  // Run 40 ms after its moment, with a key come meanwhile.
  while (pc.now_us() < target + 30000) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  pc.push_codes({0x1E}, 'a');
  const std::uint64_t pressed = pc.now_us();
  while (pc.now_us() < target + 40000) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  pc.run_pc();
  EXPECT_GE(woke_at, target);
  EXPECT_LT(woke_at, target + 5000);  // its moment, not the wall's
  // The key is taken at its own time, later than the look it missed.
  EXPECT_FALSE(took);
  EXPECT_GE(next_key, pressed - 1000);
  EXPECT_GT(next_key, woke_at);
  pc.quit();
  pc.run_pc();
  EXPECT_TRUE(fiber.finished());
}

TEST(SdlBridge, AudioThreadRunsThePcForTheSpanItRenders) {
  std::array<std::uint8_t, 64000> vram{};
  std::array<std::uint8_t, 768> dac{};
  host::PcBridge pc;
  int wakes = 0, woken = 0;
  std::uint64_t target = 0;
  host::Fiber fiber([&] {
    target = pc.clock_us() + 30000;
    pc.sleep_until(target);
    ++woken;
    pc.sleep_until(pc.clock_us() + 1000);  // within the same span
    ++woken;
    pc.publish(picture(vram, dac));  // shown at once
    pc.sleep_until(pc.clock_us() + 40000);
    ++woken;
    pc.sleep_until(emu::kNever);
    pc.finished(0);
  });
  pc.set_fiber(&fiber);
  pc.set_sound_runs(true, [&] { ++wakes; });
  pc.run_pc();
  // The event loop would run it only at the first look after its moment.
  const auto left = pc.us_to_pc();
  ASSERT_TRUE(left.has_value());
  const std::uint64_t look = pc.now_us() + *left;
  EXPECT_GE(look, target);
  EXPECT_LE(look, target + emu::kFrameUs + 1000);
  const std::uint64_t off = (look + emu::kFrameUs - 20) % emu::kFrameUs;
  EXPECT_TRUE(off < 500 || off > emu::kFrameUs - 500) << off;

  // Not for a span that ends before its moment, nor before its moment comes.
  EXPECT_FALSE(pc.run_for_sound(target));
  EXPECT_FALSE(pc.run_for_sound(emu::kNever - 1));
  EXPECT_EQ(woken, 0);
  while (pc.now_us() < target + 10000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_LE(pc.plan_wait(250000), static_cast<std::uint64_t>(emu::kFrameUs));
  // Run late, it runs on through each moment the span holds.
  EXPECT_TRUE(pc.run_for_sound(pc.now_us() + 5000));
  EXPECT_EQ(woken, 2);
  // Its picture is due before the look the event loop waits for: it is woken.
  EXPECT_EQ(wakes, 1);
  host::Frame out;
  std::uint64_t gen = 0;
  EXPECT_TRUE(pc.latest(out, gen));

  // A run that leaves nothing due before the planned wait wakes nothing.
  pc.plan_wait(250000);
  while (pc.now_us() < target + 45000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(pc.run_for_sound(pc.now_us() + 5000));
  EXPECT_EQ(woken, 3);
  EXPECT_EQ(wakes, 1);

  // Not run there while the event loop runs it alone.
  pc.set_sound_runs(false);
  pc.quit();
  EXPECT_FALSE(pc.run_for_sound(emu::kNever - 1));
  pc.run_pc();
  EXPECT_TRUE(fiber.finished());
}

}  // namespace
