// The program's run-wide state and its fatal-error exit, for every room.
#pragma once

#include <cstdint>

namespace qv {

extern std::uint8_t snd;  // 1 once the OPL2 chip has been found
extern std::uint8_t god;  // 1 while invulnerable

// Restores text mode, prints the message of `code` (1..4) and ends the process.
[[noreturn]] void error(std::uint8_t code);

}  // namespace qv
