// The screen file, qorvan.scn: title palette and picture, logo, story background.
#pragma once

#include <cstdint>

#include "gfx/gfx.h"

namespace qv {

constexpr std::uint16_t kTitleSize = 64000;
// What the story screen can show: the background exactly this wide and at
// least this high; the logo within its band.
constexpr std::uint8_t kWbackW = 127, kWbackMinH = 99;
constexpr std::uint16_t kLogoMaxW = 288, kLogoMaxH = 92;

extern Palette pal2;                     // the title palette
extern std::uint8_t* title;              // 64,000 bytes, 320 x 200
extern std::uint8_t* logo;               // sprite image
extern std::uint8_t* wback;              // sprite image, the story background
extern std::uint16_t logolen, wbacklen;  // their buffers' lengths

// Reads qorvan.scn; error 3 when it cannot be opened or its images are not
// whole or do not fit the story screen, error 1 when memory runs out.
void loadtitles();

}  // namespace qv
