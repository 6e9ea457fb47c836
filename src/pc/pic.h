// The master 8259 interrupt controller at ports 20h/21h: request and
// in-service bits for its eight lines, vectors 08h..0Fh, ended by a
// non-specific end of interrupt. Reads of either port give 0.
#pragma once

#include <bit>
#include <cstdint>

#include "bus.h"

namespace emu {

class Pic final : public PortDevice {
 public:
  static constexpr std::uint16_t kCommand = 0x20;
  static constexpr std::uint16_t kData = 0x21;
  static constexpr std::uint8_t kEoi = 0x20;  // OCW2: non-specific end of interrupt
  static constexpr int kVectorBase = 0x08;

  void attach(Bus& bus) { bus.map(kCommand, kData, *this); }

  std::uint8_t read(std::uint16_t, std::uint64_t) override { return 0; }
  void write(std::uint16_t port, std::uint8_t value, std::uint64_t now) override;

  void request(int irq) { requested_ |= bit(irq); }
  bool requesting() const { return requested_ != 0; }
  bool requested(int irq) const { return (requested_ & bit(irq)) != 0; }
  bool in_service(int irq) const { return (in_service_ & bit(irq)) != 0; }
  // The line to interrupt the CPU next: requested, not in service and not
  // held off by a line of higher priority in service; -1 for none.
  int next_irq() const {
    const unsigned ready = requested_ & ~in_service_ & 0xFFu;
    if (ready == 0) return -1;
    const int irq = std::countr_zero(ready);
    return in_service_ != 0 && std::countr_zero(unsigned{in_service_}) < irq ? -1 : irq;
  }
  // The request of `irq` is taken: it is in service until the end of interrupt.
  void acknowledge(int irq);

 private:
  static std::uint8_t bit(int irq) { return static_cast<std::uint8_t>(1u << irq); }
  std::uint8_t requested_ = 0;
  std::uint8_t in_service_ = 0;
};

}  // namespace emu
