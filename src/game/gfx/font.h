// The font captured from the BIOS and text on the 10 x 10 grid.
#pragma once

#include <cstdint>

namespace qv {

// 96 glyphs (codes 32..127) of 9 columns of 9 bytes; non-zero is ink.
extern std::uint8_t*** font;

void createfont();
void putfc(std::int16_t x, std::int16_t y, std::uint8_t code);
void putsxy(std::int16_t column, std::int16_t row, const char* text);
void putsdxy(std::int16_t x, std::int16_t row, const char* text);
void putcsxy(std::int16_t column, std::int16_t row, const char* text);

}  // namespace qv
