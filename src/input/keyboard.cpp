// Placeholder until the keyboard handler lands.
#include "input/keyboard.h"

namespace qv {
volatile std::uint8_t fire = 0, left = 0, right = 0;
std::array<std::uint8_t, 6> scanhist{};
void gotsr() {}
void untsr() {}
void kbint() {}
}  // namespace qv
