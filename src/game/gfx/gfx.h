// Mode 13h, the row table and the palette DAC.
#pragma once

#include <array>
#include <cstdint>

namespace qv {

using Palette = std::array<std::uint8_t, 768>;

extern std::uint8_t* screen;                 // the frame buffer, A000:0000
extern std::array<std::uint16_t, 200> rows;  // entry y = y * 320

void initvga();
void waitvrc();
void outcolor(std::uint8_t index, const std::uint8_t* colour);
void incolor(std::uint8_t index, std::uint8_t* colour);
void outc(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
void setpal(const std::uint8_t* palette);
void getpal(std::uint8_t* palette);
void fadein(const std::uint8_t* palette);
void fadeout();
void blankpal();
void whitefade();

}  // namespace qv
