// The BIOS's 8 x 8 character set for codes 32..127: 8 rows a glyph, top row
// first, bit 7 the leftmost pixel.
#pragma once

#include <array>
#include <cstdint>

namespace emu {

using Glyph8 = std::array<std::uint8_t, 8>;
extern const std::array<Glyph8, 96> kFont8x8;

}  // namespace emu
