// The YM3812's timers and status byte. Timer 1 counts in steps of 80 us from
// its count in register 02h, timer 2 in steps of 320 us from register 03h; a
// running timer overflows after (256 - count) steps, reloads and goes on.
#include "opl2.h"

namespace emu {

namespace {

constexpr std::uint8_t kIrq = 0x80;
constexpr std::array<std::uint8_t, 2> kFlag{0x40, 0x20};   // status: timer expired
constexpr std::array<std::uint8_t, 2> kMask{0x40, 0x20};   // register 04h: timer masked
constexpr std::array<std::uint8_t, 2> kStart{0x01, 0x02};  // register 04h: timer running
constexpr std::array<std::uint8_t, 2> kCountReg{0x02, 0x03};
constexpr std::array<std::uint64_t, 2> kStepUs{80, 320};

}  // namespace

std::uint8_t Opl2::read_status(std::uint64_t now) {
  if (!present_) return 0xFF;
  update(now);
  return status_;
}

void Opl2::write_data(std::uint64_t now, std::uint8_t value, Host& host) {
  if (!present_) return;
  update(now);
  const std::uint8_t r = index_;
  regs_[r] = value;
  if (r == 0x04) {
    if (value & 0x80) {
      status_ = 0;  // reset the flags; the rest of the byte is not looked at
    } else {
      control_ = value;
      for (std::size_t i = 0; i < timers_.size(); ++i) {
        Timer& t = timers_[i];
        const bool run = (value & kStart[i]) != 0;
        if (run && !t.running) {
          t.start = now;
          t.period = (256 - regs_[kCountReg[i]]) * kStepUs[i];
        }
        t.running = run;
      }
    }
  }
  host.opl_write(now, r, value);
}

std::uint64_t Opl2::next_event() const {
  std::uint64_t next = kNever;
  for (std::size_t i = 0; i < timers_.size(); ++i) {
    const Timer& t = timers_[i];
    if (!t.running || (control_ & kMask[i]) || (status_ & kFlag[i])) continue;
    if (t.start + t.period < next) next = t.start + t.period;
  }
  return next;
}

void Opl2::update(std::uint64_t now) {
  for (std::size_t i = 0; i < timers_.size(); ++i) {
    Timer& t = timers_[i];
    if (!t.running || now < t.start + t.period) continue;
    // First overflow with the period it was loaded with, then reload from
    // the count register, which stays as it is from here on.
    t.start += t.period;
    t.period = (256 - regs_[kCountReg[i]]) * kStepUs[i];
    if (now >= t.start + t.period) t.start += (now - t.start) / t.period * t.period;
    if (!(control_ & kMask[i])) status_ |= kFlag[i] | kIrq;
  }
}

}  // namespace emu
