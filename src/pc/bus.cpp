/*
 * Enters a device in the bus's port table, ending the process on a wiring mistake.
 */
#include "bus.h"

#include <cstdio>
#include <cstdlib>

namespace emu {

void Bus::map(std::uint16_t first, std::uint16_t last, PortDevice& device) {
  for (std::uint32_t p = first; p <= last; ++p) {
    // The range test comes first, so ports_ is never read past 3FFh.
    if (p >= kPorts || ports_[p] != nullptr) {
      char line[64];
      std::snprintf(line, sizeof line, "port %03Xh mapped twice or off the bus", p);
      if (host_) host_->diagnostic(line);
      std::abort();
    }
    ports_[p] = &device;
  }
}

}  // namespace emu
