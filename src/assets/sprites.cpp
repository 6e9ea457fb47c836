// Placeholder until the sprite store lands.
#include "assets/sprites.h"

namespace qv {
Palette pal{};
std::uint8_t** ammo = nullptr;
std::uint8_t* harpoon = nullptr;
std::uint8_t** pc = nullptr;
std::uint8_t** zeb = nullptr;
void allocspr() {}
void loadsprites() {}
}  // namespace qv
