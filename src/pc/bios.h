// The BIOS's services: int 10h (video), int 15h (the event wait) and
// int 16h (the keyboard). Anything else comes back with carry set.
#pragma once

#include "dos.h"

namespace emu {

class Machine;

class Bios {
 public:
  explicit Bios(Machine& pc) : pc_(pc) {}
  void int86(int n, dos::Regs& r);

 private:
  void video(dos::Regs& r);
  Machine& pc_;
};

}  // namespace emu
