// Sprite images (width, height, reserved byte, pixels) and block drawing.
#pragma once

#include <cstdint>

namespace qv {

void putimage(std::int16_t x, std::int16_t y, const std::uint8_t* image);
void pi2(std::int16_t x, std::int16_t y, const std::uint8_t* image);
void clear(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2);

}  // namespace qv
