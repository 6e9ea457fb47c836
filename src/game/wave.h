// One wave of the game.
#pragma once

#include <cstdint>

namespace qv {

// -1 when the wave is won, otherwise the zebs removed in it.
std::int16_t play(std::int16_t nzebs, std::int16_t maxbombs);

}  // namespace qv
