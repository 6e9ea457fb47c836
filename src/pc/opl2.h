// An AdLib-compatible card: a YM3812 (OPL2) at ports 388h (index / status)
// and 389h (data). The chip's sound is the host's business: every register
// write is passed on with its machine time. The timers are kept here.
#pragma once

#include <array>
#include <cstdint>

#include "host.h"

namespace emu {

class Opl2 {
 public:
  explicit Opl2(bool present) : present_(present) {}

  // Port 388h read: the status byte (FFh when there is no card).
  std::uint8_t read_status(std::uint64_t now);
  // Port 388h write: selects a register.
  void write_index(std::uint8_t value) { index_ = value; }
  // Port 389h write: stores `value` in the selected register and tells the host.
  void write_data(std::uint64_t now, std::uint8_t value, Host& host);
  // Machine time at which a running, unmasked timer next sets its flag
  // (kNever if none; may lie in the past until the status is read).
  std::uint64_t next_event() const;
  std::uint8_t reg(std::uint8_t r) const { return regs_[r]; }

 private:
  struct Timer {
    bool running = false;
    std::uint64_t start = 0;   // machine time it was started
    std::uint64_t period = 0;  // microseconds until it overflows
  };
  void update(std::uint64_t now);

  bool present_;
  std::uint8_t index_ = 0;
  std::uint8_t status_ = 0;
  std::uint8_t control_ = 0;  // register 04h as last written without bit 7
  std::array<std::uint8_t, 256> regs_{};
  std::array<Timer, 2> timers_{};
};

}  // namespace emu
