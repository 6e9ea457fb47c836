// Placeholder until the OPL2 card lands: status only, no timers.
#include "pc/opl2.h"

namespace emu {
std::uint8_t Opl2::read_status(std::uint64_t) { return present_ ? status_ : 0xFF; }
void Opl2::write_data(std::uint64_t now, std::uint8_t value, Host& host) {
  if (!present_) return;
  regs_[index_] = value;
  host.opl_write(now, index_, value);
}
std::uint64_t Opl2::next_event() const { return kNever; }
void Opl2::update(std::uint64_t) {}
}  // namespace emu
