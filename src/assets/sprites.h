// The sprite store and its file, qorvan.spr.
#pragma once

#include <cstdint>

#include "gfx/gfx.h"

namespace qv {

constexpr std::uint16_t kAmmoSize = 201, kHarpoonSize = 201, kPcSize = 1329, kZebSize = 989;

extern Palette pal;             // the game palette
extern std::uint8_t** ammo;     // 4 bomb frames
extern std::uint8_t* harpoon;   // the harpoon
extern std::uint8_t** pc;       // the gun, and the gun when hit
extern std::uint8_t** zeb;      // a zeb and its 5 popping frames

void allocspr();
void loadsprites();

}  // namespace qv
