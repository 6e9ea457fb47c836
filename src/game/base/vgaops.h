// The VGA adapter and the BIOS video services the program relies on.
#pragma once

#include <array>
#include <cstdint>

namespace qv {

// DAC: an index to 3C7h (read) or 3C8h (write), then red, green, blue at 3C9h.
constexpr std::uint16_t kDacReadIndex = 0x3C7;
constexpr std::uint16_t kDacWriteIndex = 0x3C8;
constexpr std::uint16_t kDacData = 0x3C9;
// Input status register 1; bit 3 is high during vertical retrace.
constexpr std::uint16_t kInputStatus = 0x3DA;
constexpr std::uint8_t kRetraceBit = 0x08;
// The mode 13h frame buffer at A000:0000.
constexpr std::uint16_t kVideoSegment = 0xA000;

constexpr std::uint8_t kTextMode = 0x03;  // 80 x 25 colour text
constexpr std::uint8_t kVgaMode = 0x13;   // 320 x 200, 256 colours

// The DAC entries 0..63 of text mode: the EGA colours, bit 0 blue, 1 green,
// 2 red at two thirds, bits 3..5 the same at one third.
constexpr std::array<std::uint8_t, 192> kTextPalette = [] {
  std::array<std::uint8_t, 192> p{};
  for (int i = 0; i < 64; ++i) {
    for (int c = 0; c < 3; ++c) {
      const int bit = 2 - c;  // red, green, blue
      p[3 * i + c] = static_cast<std::uint8_t>(((i >> bit) & 1) * 42 + ((i >> (bit + 3)) & 1) * 21);
    }
  }
  return p;
}();

// Int 10h AH = 00h: sets `mode`, clears video memory, loads the default palette.
void setmode(std::uint8_t mode);

// Int 10h AX = 1A00h, the display-combination query: AL comes back as 1Ah
// when the service exists, BL holds the active display code.
struct DisplayCombination {
  std::uint8_t al, bl;
};
DisplayCombination getdisplay();

// Writes kTextPalette into DAC entries 0..63.
void settextpal();

}  // namespace qv
