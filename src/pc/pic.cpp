#include "pic.h"

namespace emu {

void Pic::write(std::uint16_t port, std::uint8_t value, std::uint64_t) {
  // A non-specific end of interrupt ends the highest-priority line in
  // service: the lowest-numbered one.
  if (port == kCommand && value == kEoi && in_service_ != 0) {
    in_service_ = static_cast<std::uint8_t>(in_service_ & (in_service_ - 1));
  }
}

void Pic::acknowledge(int irq) {
  requested_ = static_cast<std::uint8_t>(requested_ & ~bit(irq));
  in_service_ |= bit(irq);
}

}  // namespace emu
