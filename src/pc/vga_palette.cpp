// The DAC's contents after a mode set: mode 13h's 256 colours and text
// mode's 64.
#include <array>
#include <cstdint>

#include "vga.h"

namespace emu {

namespace {

std::array<std::uint8_t, 768> make_vga_palette() {
  std::array<std::uint8_t, 768> p{};
  auto set = [&p](int i, int r, int g, int b) {
    p[3 * i] = static_cast<std::uint8_t>(r);
    p[3 * i + 1] = static_cast<std::uint8_t>(g);
    p[3 * i + 2] = static_cast<std::uint8_t>(b);
  };
  // 0..15: the sixteen text colours.
  constexpr int ega[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                              {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                              {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                              {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  for (int i = 0; i < 16; ++i) set(i, ega[i][0], ega[i][1], ega[i][2]);
  // 16..31: a grey ramp from black to white.
  constexpr int grey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; ++i) set(16 + i, grey[i], grey[i], grey[i]);
  // 32..247: a hue circle of 24 steps at three saturations and three intensities.
  constexpr int levels[9][5] = {{0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
                                {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
                                {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  // Each hue as (r, g, b) level indices into one of the rows above.
  constexpr int hues[24][3] = {{0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3},
                               {4, 0, 2}, {4, 0, 1}, {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0},
                               {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0}, {0, 4, 0}, {0, 4, 1},
                               {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
  int index = 32;
  for (const auto& row : levels) {
    for (const auto& h : hues) set(index++, row[h[0]], row[h[1]], row[h[2]]);
  }
  // 248..255 stay black.
  return p;
}

std::array<std::uint8_t, 768> make_text_palette() {
  // Text mode: the 64 colours of the attribute controller's 6-bit space in
  // DAC entries 0..63 (bits 5..0 = r'g'b'RGB), the rest black.
  std::array<std::uint8_t, 768> p{};
  for (int i = 0; i < 64; ++i) {
    auto level = [i](int hi, int lo) {
      return static_cast<std::uint8_t>(((i >> hi) & 1) * 42 + ((i >> lo) & 1) * 21);
    };
    p[3 * i] = level(2, 5);
    p[3 * i + 1] = level(1, 4);
    p[3 * i + 2] = level(0, 3);
  }
  return p;
}

}  // namespace

const std::array<std::uint8_t, 768>& default_palette_vga() {
  static const auto p = make_vga_palette();
  return p;
}

const std::array<std::uint8_t, 768>& default_palette_text() {
  static const auto p = make_text_palette();
  return p;
}

}  // namespace emu
