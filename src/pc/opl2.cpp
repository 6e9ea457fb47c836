// The YM3812's timers and status byte. Timer 1 counts in steps of 80 us from
// its count in register 02h, timer 2 in steps of 320 us from register 03h; a
// running timer overflows after (256 - count) steps, reloads and goes on.
#include "opl2.h"

namespace emu {

namespace {

constexpr std::array<std::uint8_t, 2> kFlag{Opl2::kStatusTimer1, Opl2::kStatusTimer2};
constexpr std::array<std::uint8_t, 2> kMask{Opl2::kMaskTimer1, Opl2::kMaskTimer2};
constexpr std::array<std::uint8_t, 2> kStart{Opl2::kStartTimer1, Opl2::kStartTimer2};
constexpr std::array<std::uint8_t, 2> kCountReg{0x02, 0x03};
constexpr std::array<std::uint64_t, 2> kStepUs{80, 320};

}  // namespace

std::uint8_t Opl2::read(std::uint16_t port, std::uint64_t now) {
  return port == kIndex ? read_status(now) : Bus::kOpenBus;
}

void Opl2::write(std::uint16_t port, std::uint8_t value, std::uint64_t now) {
  if (port == kIndex) {
    index_ = value;
  } else {
    write_data(now, value);
  }
}

std::uint8_t Opl2::read_status(std::uint64_t now) {
  update(now);
  return status_;
}

void Opl2::write_data(std::uint64_t now, std::uint8_t value) {
  update(now);
  const std::uint8_t r = index_;
  regs_[r] = value;
  if (r == kTimerControl) {
    if (value & kResetFlags) {
      status_ = 0;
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
  host_.opl_write(now, r, value);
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
    if (!(control_ & kMask[i])) status_ |= kFlag[i] | kStatusIrq;
  }
}

}  // namespace emu
