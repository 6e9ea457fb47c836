// The screen file, qorvan.scn: title palette and picture, logo, story background.
#pragma once

#include <cstdint>

#include "gfx/gfx.h"

namespace qv {

extern Palette pal2;          // the title palette
extern std::uint8_t* title;   // 64,000 bytes, 320 x 200
extern std::uint8_t* logo;    // sprite image
extern std::uint8_t* wback;   // sprite image, the story background
extern std::uint16_t logolen, wbacklen;  // their buffers' lengths

void loadtitles();

}  // namespace qv
