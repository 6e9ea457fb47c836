// OPL2 register access and detection.
#pragma once

#include <cstdint>

namespace qv {

std::uint8_t insb();
void outsb(std::uint8_t reg, std::uint8_t value);
std::uint8_t initsb();  // 0 when the chip answered (and was reset)

}  // namespace qv
