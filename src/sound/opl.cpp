// Placeholder until the sound card lands.
#include "sound/opl.h"

namespace qv {
std::uint8_t insb() { return 0xFF; }
void outsb(std::uint8_t, std::uint8_t) {}
std::uint8_t initsb() { return 1; }
}  // namespace qv
