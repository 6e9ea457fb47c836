// The desktop host: an SDL2 window, keyboard and game controllers, and sound.
#pragma once

#include "core/options.h"
#include "machine.h"

namespace host {

// Builds a PC from `settings` (without a sound card when there is no audio
// device) and runs `entry` on it in a window; returns the exit status.
int run_desktop(const Options& options, const emu::Settings& settings, int (*entry)(int, char**));

}  // namespace host
