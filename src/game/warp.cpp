// Placeholder until the warp screen lands.
#include "game/warp.h"

namespace qv {
void warpcode() {}
void togglegod() {}
}  // namespace qv
