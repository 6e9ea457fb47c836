// Placeholder until the wave engine lands.
#include "game/wave.h"

namespace qv {
std::int16_t play(std::int16_t, std::int16_t) { return 0; }
}  // namespace qv
