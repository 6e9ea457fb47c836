// Indexed and RGB PNG files through libpng, and the 6-bit DAC components
// kept in their 8-bit palettes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qvtools {

using Pal6 = std::array<std::uint8_t, 768>;  // 256 x (r, g, b), 0..63
using Rgb8 = std::array<std::uint8_t, 3>;

// 6-bit component to 8 bits, and back; to6(to8(c)) == c for every c in 0..63.
constexpr std::uint8_t to8(std::uint8_t c) {
  return static_cast<std::uint8_t>((c * 255 + 31) / 63);
}
constexpr std::uint8_t to6(std::uint8_t v) {
  return static_cast<std::uint8_t>((v * 63 + 127) / 255);
}

struct Indexed {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // one index a pixel, row by row
  std::vector<Rgb8> palette;         // as stored, 8-bit, 1..256 entries
};

// Reads a palette PNG (any bit depth, expanded to one byte a pixel). False,
// with `error` set, when it cannot be read or is not indexed.
bool readindexed(const std::string& path, Indexed& image, std::string& error);
// Writes an 8-bit palette PNG with all 256 entries of `pal`.
bool writeindexed(const std::string& path, int width, int height, const std::uint8_t* pixels,
                  const Pal6& pal, std::string& error);
// Writes an 8-bit RGB PNG; `rgb` holds width * height * 3 bytes.
bool writergb(const std::string& path, int width, int height, const std::uint8_t* rgb,
              std::string& error);

}  // namespace qvtools
