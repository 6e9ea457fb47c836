// The keyboard interrupt handler of a game and its three key flags.
#pragma once

#include <array>
#include <cstdint>

namespace qv {

extern volatile std::uint8_t fire, left, right;
extern std::array<std::uint8_t, 6> scanhist;

void gotsr();
void untsr();
void kbint();

}  // namespace qv
