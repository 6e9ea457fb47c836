/*
 * Wraps two int 10h video BIOS calls and loads the text colours through the DAC, whose index
 * advances itself after each triple.
 */
#include "base/vgaops.h"

#include "dos.h"

namespace qv {

void setmode(std::uint8_t mode) {
  dos::Regs r;
  r.setax(0x00, mode);
  dos::int86(0x10, r);
}

DisplayCombination getdisplay() {
  dos::Regs r;
  r.ax = 0x1A00;
  dos::int86(0x10, r);
  return {r.al(), r.bl()};
}

void settextpal() {
  dos::outportb(kDacWriteIndex, 0);
  for (const std::uint8_t v : kTextPalette) dos::outportb(kDacData, v);
}

}  // namespace qv
