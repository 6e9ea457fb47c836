// Placeholder until the campaign lands.
#include "game/campaign.h"

namespace qv {
void playgame(std::int16_t, std::int16_t, std::int16_t) {}
}  // namespace qv
