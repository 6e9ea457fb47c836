// The story screen and its palette bars.
#pragma once

#include <array>
#include <cstdint>

namespace qv {

extern std::array<std::uint8_t, 7> barpos;
extern std::array<std::int8_t, 7> barvel;
extern std::uint8_t barbright, barticks;

// 3 pages of 10 lines: 32 characters and a zero byte each.
extern const char story[3][10][33];

void about();
void advback(std::uint8_t reset);

}  // namespace qv
