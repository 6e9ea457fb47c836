// A headless run from the command line: the script, shots, sound files and
// end time the options name, on a PC built from `settings`.
#pragma once

#include <string>

#include "core/options.h"
#include "core/replay.h"
#include "machine.h"

namespace host {

// Runs `entry` on the virtual PC; its exit status, or 2 when a file the
// options name cannot be read or written. `replay`: the text of a replay
// file to play as the script (empty: none); `recorder`, when given, keeps
// every key the PC takes.
int run_headless(const Options& options, const emu::Settings& settings, int (*entry)(int, char**),
                 const std::string& replay = {}, Recorder* recorder = nullptr);

}  // namespace host
