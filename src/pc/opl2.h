// An AdLib-compatible card: a YM3812 (OPL2) at ports 388h (index / status)
// and 389h (data). The chip's sound is the host's business: every register
// write is passed on with its machine time. The timers are kept here. A PC
// without the card maps nothing at these ports.
#pragma once

#include <array>
#include <cstdint>

#include "bus.h"
#include "host.h"

namespace emu {

class Opl2 final : public PortDevice {
 public:
  static constexpr std::uint16_t kIndex = 0x388;  // write: register select; read: status
  static constexpr std::uint16_t kData = 0x389;
  // The status byte.
  static constexpr std::uint8_t kStatusIrq = 0x80;  // a flag below is set
  static constexpr std::uint8_t kStatusTimer1 = 0x40;
  static constexpr std::uint8_t kStatusTimer2 = 0x20;
  // Register 04h, timer control.
  static constexpr std::uint8_t kTimerControl = 0x04;
  static constexpr std::uint8_t kStartTimer1 = 0x01;
  static constexpr std::uint8_t kStartTimer2 = 0x02;
  static constexpr std::uint8_t kMaskTimer2 = 0x20;
  static constexpr std::uint8_t kMaskTimer1 = 0x40;
  static constexpr std::uint8_t kResetFlags = 0x80;  // clears the flags; the rest is ignored

  explicit Opl2(Host& host) : host_(host) {}
  void attach(Bus& bus) { bus.map(kIndex, kData, *this); }

  std::uint8_t read(std::uint16_t port, std::uint64_t now) override;
  void write(std::uint16_t port, std::uint8_t value, std::uint64_t now) override;
  // Status reads are how a program lets the chip settle after a write: they
  // are counted delays, never waits, so next_change() keeps its kNever.

  // Port 388h read: the status byte.
  std::uint8_t read_status(std::uint64_t now);
  std::uint8_t reg(std::uint8_t r) const { return regs_[r]; }

 private:
  struct Timer {
    bool running = false;
    std::uint64_t start = 0;   // machine time it was started
    std::uint64_t period = 0;  // microseconds until it overflows
  };
  void write_data(std::uint64_t now, std::uint8_t value);
  void update(std::uint64_t now);

  Host& host_;
  std::uint8_t index_ = 0;
  std::uint8_t status_ = 0;
  std::uint8_t control_ = 0;  // register 04h as last written without kResetFlags
  std::array<std::uint8_t, 256> regs_{};
  std::array<Timer, 2> timers_{};
};

}  // namespace emu
