// Program entry, start-up, title menu and fatal errors.
#pragma once

#include <cstdint>

namespace qv {

extern std::uint8_t snd;  // 1 once the OPL2 chip has been found
extern std::uint8_t god;  // 1 while invulnerable

// The program's entry: argument count and list, as DOS passes them.
int main(int argc, char** argv);
// Restores text mode, prints the message of `code` (1..4) and ends the process.
[[noreturn]] void error(std::uint8_t code);
// Mode 13h, the title picture shown as stored 6 pixels right, faded in.
void titlescreen();
// 0 when a VGA is present, 1 when not.
std::uint8_t vgadetect();
// Puts back the state that lasts for a whole run (sound, god mode, sound
// channel, keyboard flags and history, story bars, wave probe) as the program
// starts with it, for a host that runs the program again in one process.
void freshrun();

}  // namespace qv
