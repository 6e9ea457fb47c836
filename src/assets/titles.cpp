// Placeholder until the screen file lands.
#include "assets/titles.h"

namespace qv {
Palette pal2{};
std::uint8_t* title = nullptr;
std::uint8_t* logo = nullptr;
std::uint8_t* wback = nullptr;
std::uint16_t logolen = 0, wbacklen = 0;
void loadtitles() {}
}  // namespace qv
