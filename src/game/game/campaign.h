// A campaign of waves up the difficulty ladder.
#pragma once

#include <cstdint>

namespace qv {

void playgame(std::int16_t nzebs, std::int16_t maxbombs, std::int16_t wave);

// One rung up the ladder (1, 1), (2, 1), (2, 2), (3, 1), ... (8, 8), which
// then holds.
void climb(std::int16_t& nzebs, std::int16_t& maxbombs);

}  // namespace qv
