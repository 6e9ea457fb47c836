// The desktop host: an SDL2 window, keyboard and game controllers, and sound.
#pragma once

#include <string>

#include "core/options.h"
#include "core/replay.h"
#include "core/settings.h"
#include "machine.h"

namespace host {

// Builds a PC from `settings` (without a sound card when there is no audio
// device) and runs `entry` on it in a window; returns the exit status.
int run_desktop(const Options& options, const emu::Settings& settings, int (*entry)(int, char**));

// The same with the player's settings file read into `player` (the window,
// volume, mute and extra keys): the window as it was left is written back
// to `settings_file` on quit. `replay`: the text of a replay to play in
// place of the user's keys (empty: none); `recorder`, when given, keeps
// every key the PC takes, and the host key F10 saves it.
int run_desktop(const Options& options, const emu::Settings& settings, int (*entry)(int, char**),
                const Settings& player, const std::string& settings_file,
                const std::string& replay = {}, Recorder* recorder = nullptr);

}  // namespace host
