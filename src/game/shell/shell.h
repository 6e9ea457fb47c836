// Program entry, start-up and title menu.
#pragma once

#include <cstdint>

#include "base/state.h"

namespace qv {

// The program's entry: argument count and list, as DOS passes them.
int main(int argc, char** argv);
// Mode 13h, the title picture shown as stored 6 pixels right, faded in.
void titlescreen();
// 0 when a VGA is present, 1 when not.
std::uint8_t vgadetect();
// Puts back the state that lasts for a whole run (sound, god mode, sound
// channel, keyboard flags and history, story bars, wave probe) as the program
// starts with it, for a host that runs the program again in one process.
void freshrun();

}  // namespace qv
