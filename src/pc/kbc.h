// The 8042 keyboard controller as the program sees it: scan codes from the
// host, one at a time in the output buffer at port 60h, each raising IRQ 1 at
// the 8259 once the previous one has been ended; and system control port B at
// 61h, whose bit 7 a keyboard handler pulses to acknowledge a code. Commands
// to port 64h are not emulated.
#pragma once

#include <cstdint>
#include <deque>

#include "bus.h"
#include "host.h"
#include "pic.h"

namespace emu {

class Kbc final : public PortDevice {
 public:
  static constexpr std::uint16_t kData = 0x60;
  static constexpr std::uint16_t kPortB = 0x61;
  static constexpr std::uint16_t kCommand = 0x64;
  static constexpr std::uint8_t kPortBAck = 0x80;  // port B: keyboard clear / acknowledge
  static constexpr int kIrq = 1;

  Kbc(Pic& pic, Host& host) : pic_(pic), host_(host) {}
  void attach(Bus& bus);

  std::uint8_t read(std::uint16_t port, std::uint64_t now) override;
  void write(std::uint16_t port, std::uint8_t value, std::uint64_t now) override;

  // A code from the host, due at its time.
  void queue(const KeyEvent& ev) { queue_.push_back(ev); }
  bool queued() const { return !queue_.empty(); }
  std::uint64_t next_code_time() const { return queue_.front().time_us; }
  // Moves the next due code into the output buffer and raises IRQ 1, unless
  // the line is still requested or in service.
  void latch(std::uint64_t now);

  // The code in the output buffer: the host layout's character and its due time.
  std::uint8_t code_char() const { return data_ch_; }
  std::uint64_t code_time() const { return data_time_; }

 private:
  Pic& pic_;
  Host& host_;
  std::deque<KeyEvent> queue_;
  std::uint8_t data_ = 0;
  std::uint8_t data_ch_ = 0;
  std::uint64_t data_time_ = 0;
  std::uint8_t port_b_ = 0;
  bool warned_ = false;
};

}  // namespace emu
