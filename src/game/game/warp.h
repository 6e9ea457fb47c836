// The level-warp screen and the invulnerability toggle.
#pragma once

namespace qv {

void warpcode();
void togglegod();

}  // namespace qv
