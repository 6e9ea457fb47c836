// What the firmware (the BIOS and DOS) asks of the machine it runs in, beyond
// the devices it is given: the CPU's port instructions and hlt, each an entry
// as the program's own are, a mode set shown to the host, and the event wait
// armed on the machine's clock.
#pragma once

#include <cstdint>

#include "dos.h"
#include "host.h"

namespace emu {

class Board {
 public:
  virtual std::uint8_t inportb(std::uint16_t port) = 0;
  virtual void outportb(std::uint16_t port, std::uint8_t value) = 0;
  virtual void halt() = 0;
  virtual void set_mode(VideoMode mode) = 0;
  // int 15h AH = 83h.
  virtual void event_wait(dos::Regs& r) = 0;

 protected:
  ~Board() = default;
};

}  // namespace emu
