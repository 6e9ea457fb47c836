// The desktop host: an SDL2 window, keyboard and game controller, and sound.
#pragma once

#include "host/options.h"

namespace host {

// Builds the PC on SDL and runs `entry` on it; returns the exit status.
int run_sdl(const Options& options, int (*entry)(int, char**));

}  // namespace host
