// Placeholder until the sound effects land.
#include "sound/effects.h"

namespace qv {
const Patch beep{}, twang{}, surprise{}, slower{};
const std::array<std::uint8_t, 9> modops{}, carops{};
std::uint8_t lastvoice = 0;
std::uint8_t playsnd(const std::uint8_t*) { return 0; }
void modvoice(std::uint8_t, std::uint8_t, std::uint8_t) {}
void stopvoice(std::uint8_t) {}
}  // namespace qv
