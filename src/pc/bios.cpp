/*
 * Answers the program's BIOS interrupts by passing each to the board, the adapter or the keyboard,
 * with arguments and results in the one register set. Carry is cleared first and set again for an
 * unknown interrupt or int 15h function; an int 10h function not listed returns with carry clear
 * and its registers unchanged.
 */
#include "bios.h"

namespace emu {

namespace {

constexpr int kVideo = 0x10, kSystem = 0x15, kKeyboard = 0x16;
constexpr std::uint8_t kEventWait = 0x83;           // int 15h
constexpr std::uint8_t kModeNumber = 0x7F;          // int 10h AH = 00h: bit 7 keeps the memory
constexpr std::uint16_t kVgaAnalogColour = 0x0008;  // display combination code

}  // namespace

void Bios::int86(int n, dos::Regs& r) {
  r.carry = false;
  switch (n) {
    case kVideo:
      video(r);
      break;
    case kSystem:
      if (r.ah() == kEventWait) {
        board_.event_wait(r);
      } else {
        r.carry = true;
      }
      break;
    case kKeyboard:
      keyboard_.int16(r);
      break;
    default:
      r.carry = true;
      break;
  }
}

void Bios::video(dos::Regs& r) {
  switch (r.ah()) {
    case 0x00:  // set mode
      // Bit 7 is masked off, so 93h selects the same mode as 13h; every other number gives 80x25
      // text.
      board_.set_mode((r.al() & kModeNumber) == 0x13 ? VideoMode::vga320x200
                                                     : VideoMode::text80x25);
      break;
    case 0x02:  // set the cursor
      vga_.cursor_row = r.dx >> 8;
      vga_.cursor_col = r.dx & 0xFF;
      break;
    case 0x03:  // read the cursor
      r.dx = static_cast<std::uint16_t>(vga_.cursor_row << 8 | vga_.cursor_col);
      break;
    case 0x0E:  // teletype
      vga_.teletype(r.al());
      break;
    case 0x0F:  // current mode
      r.setax(static_cast<std::uint8_t>(vga_.columns()), static_cast<std::uint8_t>(vga_.mode()));
      break;
    case 0x1A:  // display combination
      // Without a VGA the registers stay as they were: AL not being 1Ah tells the program the
      // query is unsupported.
      if (r.al() == 0x00 && vga_present_) {
        r.setax(r.ah(), 0x1A);
        r.bx = kVgaAnalogColour;
      }
      break;
    default:
      break;
  }
}

}  // namespace emu
