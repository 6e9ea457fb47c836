// A campaign of waves up the difficulty ladder.
#pragma once

#include <cstdint>

namespace qv {

void playgame(std::int16_t nzebs, std::int16_t maxbombs, std::int16_t wave);

}  // namespace qv
