// The real-time clock's periodic interrupt, 1,024 times a second, and what
// the BIOS does with it: the event wait of int 15h AH = 83h, which takes
// 976 us off a count of microseconds at 0040:009Ch at every tick and, once
// the count passes zero, sets bit 7 of the caller's flag byte.
#pragma once

#include <cstdint>

#include "dos.h"
#include "host.h"
#include "watch.h"

namespace emu {

class Rtc final : public WordWatcher {
 public:
  static constexpr std::uint32_t kCountLinear = 0x49C;  // 0040:009Ch, four bytes
  static constexpr std::uint32_t kTickUs = 976;         // per tick, as the BIOS counts
  static constexpr std::uint8_t kWaitEnded = 0x80;      // set in the caller's flag byte

  explicit Rtc(std::uint8_t* memory) : memory_(memory) {}

  // Runs the ticks due by `now`.
  void catch_up(std::uint64_t now);
  // When the next tick has work to do (kNever while no wait is armed).
  std::uint64_t next_tick() const { return armed_ ? tick_time(ticks_ + 1) : kNever; }
  // int 15h AH = 83h: AL = 00h arms the wait (count CX:DX, flag at ES:BX),
  // AL = 01h cancels it. Carry set when a wait is already armed.
  void event_wait(dos::Regs& r, std::uint64_t now);
  bool armed() const { return armed_; }
  // The program's memory is gone: the flag must not be set any more.
  void forget_flag();

  // Polled words at 0040:009Ch..009Fh change at the ticks of an armed wait.
  static bool watches(std::uint32_t linear) {
    return linear >= kCountLinear && linear < kCountLinear + 4;
  }
  std::uint64_t next_change(std::uint32_t linear, std::uint64_t now) const override;

 private:
  static std::uint64_t tick_time(std::uint64_t tick) { return (tick * 1000000 + 1023) / 1024; }
  std::uint32_t count() const;
  void set_count(std::uint32_t v);

  std::uint8_t* memory_;
  std::uint64_t ticks_ = 0;  // ticks run since power-on (kept up to date while armed)
  bool armed_ = false;
  volatile std::uint8_t* flag_ = nullptr;
};

}  // namespace emu
