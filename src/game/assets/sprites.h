// The sprite store and its file, qorvan.spr.
#pragma once

#include <cstdint>

#include "gfx/gfx.h"

namespace qv {

constexpr std::uint16_t kAmmoSize = 201, kHarpoonSize = 201, kPcSize = 1329, kZebSize = 989;

// The widest image that the wave can draw from each buffer without leaving
// the screen, and the highest harpoon (it is drawn down to row 199).
constexpr std::uint8_t kAmmoMaxW = 25, kHarpoonMaxW = 30, kPcMaxW = 40, kZebMaxW = 35;
constexpr std::uint8_t kHarpoonMaxH = 19;

extern Palette pal;            // the game palette
extern std::uint8_t** ammo;    // 4 bomb frames
extern std::uint8_t* harpoon;  // the harpoon
extern std::uint8_t** pc;      // the gun, and the gun when hit
extern std::uint8_t** zeb;     // a zeb and its 5 popping frames

// Allocates the pointer arrays and the 13 buffers; error 1 when memory runs out.
void allocspr();
// Reads qorvan.spr into pal and the buffers; error 2 when the file cannot be
// opened or does not hold 13 whole images that fit their buffers.
void loadsprites();

}  // namespace qv
