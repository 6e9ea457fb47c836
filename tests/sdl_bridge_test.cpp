// The bridge's pictures, without a window: one handed over ahead of its
// retrace waits for the retrace's time, and is taken only while the event
// thread looks after every retrace.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <thread>

#include "desktop/bridge.h"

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
  host::Waiter waiter;
  host::PcBridge pc(waiter);
  host::Frame out;
  std::uint64_t gen = 0;
  pc.publish(picture(vram, dac), 0);
  ASSERT_TRUE(pc.latest(out, gen));

  vram[320 * 100 + 5] = 7;
  EXPECT_FALSE(pc.retrace_ahead(pc.now_us() + 60000, picture(vram, dac)));  // not looking
  EXPECT_FALSE(pc.latest(out, gen));

  pc.set_looking(true);
  const std::uint64_t at = pc.now_us() + 60000;
  ASSERT_TRUE(pc.retrace_ahead(at, picture(vram, dac)));
  pc.set_looking(false);  // the event thread gives up looking meanwhile
  EXPECT_FALSE(pc.latest(out, gen));
  EXPECT_EQ(out.vram[320 * 100 + 5], 0);
  EXPECT_TRUE(pc.us_to_next_look().has_value());  // it looks again until the retrace

  while (pc.now_us() < at) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(pc.latest(out, gen));
  EXPECT_EQ(out.vram[320 * 100 + 5], 7);
  EXPECT_EQ(out.retrace_us, at);
}

}  // namespace
