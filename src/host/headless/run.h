// A headless run from the command line: the script, shots, sound files and
// end time the options name, on a PC built from `settings`.
#pragma once

#include "core/options.h"
#include "machine.h"

namespace host {

// Runs `entry` on the virtual PC; its exit status, or 2 when a file the
// options name cannot be read or written.
int run_headless(const Options& options, const emu::Settings& settings, int (*entry)(int, char**));

}  // namespace host
