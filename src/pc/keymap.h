// The BIOS's US keyboard table: set 1 make code to character.
#pragma once

#include <array>
#include <cstdint>

namespace emu {

constexpr std::uint8_t kKeymapSize = 0x3A;  // make codes 00h..39h

struct KeymapEntry {
  char plain, shifted;
};

// Characters of make codes 00h..39h; 0 where the key gives none.
constexpr std::array<KeymapEntry, kKeymapSize> kUsKeymap = [] {
  std::array<KeymapEntry, kKeymapSize> m{};
  auto row = [&m](std::uint8_t first, const char* plain, const char* shifted) {
    for (std::uint8_t i = 0; plain[i] != 0; ++i) m[first + i] = {plain[i], shifted[i]};
  };
  m[0x01] = {27, 27};
  row(0x02, "1234567890-=", "!@#$%^&*()_+");
  m[0x0E] = {8, 8};
  m[0x0F] = {9, 9};
  row(0x10, "qwertyuiop[]", "QWERTYUIOP{}");
  m[0x1C] = {13, 13};
  row(0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~");
  row(0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?");
  m[0x37] = {'*', '*'};
  m[0x39] = {' ', ' '};
  return m;
}();

}  // namespace emu
