// The BIOS's services: int 10h (video), int 15h (the event wait) and
// int 16h (the keyboard). Anything else comes back with carry set.
#pragma once

#include "bios_keyboard.h"
#include "board.h"
#include "dos.h"
#include "vga.h"

namespace emu {

class Bios {
 public:
  // `vga`: the adapter answers the display-combination query.
  Bios(Board& board, Vga& vga, BiosKeyboard& keyboard, bool vga_present)
      : board_(board), vga_(vga), keyboard_(keyboard), vga_present_(vga_present) {}
  void int86(int n, dos::Regs& r);

 private:
  void video(dos::Regs& r);
  Board& board_;
  Vga& vga_;
  BiosKeyboard& keyboard_;
  bool vga_present_;
};

}  // namespace emu
