/*
 * Turns machine time in microseconds into 1,024 Hz ticks and charges everything due since the last
 * call in one subtraction. The count stays in program memory, low byte first, so whatever the
 * program writes there is what the next catch-up reads. Arming a wait first settles the older
 * ticks, which keeps them off the new count.
 */
#include "rtc.h"

namespace emu {

void Rtc::catch_up(std::uint64_t now) {
  const std::uint64_t ticks = now * 1024 / 1000000;
  if (ticks == ticks_) return;
  const std::uint64_t n = ticks - ticks_;
  ticks_ = ticks;
  if (!armed_) return;
  const std::uint32_t c = count();
  const std::uint64_t room = c / kTickUs;  // ticks that leave the count at or above zero
  if (n <= room) {
    set_count(static_cast<std::uint32_t>(c - kTickUs * n));
    return;
  }
  // With c = 1000, room is 1: the first tick leaves 24, the second wraps the count to 2^32 - 952
  // and ends the wait. Later ticks are dropped.
  set_count(static_cast<std::uint32_t>(c - kTickUs * (room + 1)));
  armed_ = false;
  if (flag_ != nullptr) *flag_ = static_cast<std::uint8_t>(*flag_ | kWaitEnded);
}

void Rtc::event_wait(dos::Regs& r, std::uint64_t now) {
  catch_up(now);
  if (r.al() == 0x00) {
    if (armed_) {
      r.carry = true;  // a wait is already in progress
      return;
    }
    set_count(static_cast<std::uint32_t>(r.cx) << 16 | r.dx);
    flag_ = r.esbx;
    armed_ = true;
  } else if (r.al() == 0x01) {
    armed_ = false;
    flag_ = nullptr;
  }
}

void Rtc::forget_flag() {
  armed_ = false;
  flag_ = nullptr;
}

std::uint64_t Rtc::next_change(std::uint32_t linear, std::uint64_t) const {
  return watches(linear) ? next_tick() : kNever;
}

std::uint32_t Rtc::count() const {
  const std::uint8_t* p = memory_ + kCountLinear;
  return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) |
         static_cast<std::uint32_t>(p[3]) << 24;
}

void Rtc::set_count(std::uint32_t v) {
  std::uint8_t* p = memory_ + kCountLinear;
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace emu
