// Where the game plays: the folder it reads its data files from and keeps its
// high-score table and screenshots in, and help for a player who started it
// away from its data files.
#pragma once

#include <filesystem>
#include <string>

#include "core/options.h"

namespace host {

// The folder an installed program's data files were put in, found from the
// program's own path; empty for a program in its build folder (the one that
// holds CMakeCache.txt), which plays where it is started.
std::filesystem::path installed_data();

// An installed program plays in the player's data folder
// ($XDG_DATA_HOME/quorvane, else ~/.local/share/quorvane), with the
// installation's data files linked in: a link already there is used as it is,
// a link to another installation's moved to this one, the player's own file
// kept. Where that folder cannot be used it says why and plays in one it can
// write. The paths of `options` are made absolute first, so that they still
// name what they named. A program in its build folder stays where it is.
void enter_game_folder(Options& options);

// When the game ended with `status` because a data file did not open: lines
// for stderr naming the path looked at and what to do. Empty otherwise.
std::string missing_data_hint(int status);

}  // namespace host
