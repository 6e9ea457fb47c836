// The server: the API over HTTP, the verifiers, the database.
#pragma once

#include <string>

#include "options.h"

namespace server {

// Runs until SIGTERM or SIGINT; the process's exit status. `verifier` is
// the program started for each verification (quorvane-verify), `data_dir`
// the folder of the game's data files.
int serve(const Options& options, const std::string& verifier, const std::string& data_dir);

// The folder of the game's data files for the server at `exe`: beside it
// (a build), where the install puts them, or in ../share/quorvane or
// ../share/games/quorvane; empty when none.
std::string find_data_dir(const std::string& exe);

// The verifier (quorvane-verify) for the server at `exe`: beside it (a
// build) or where the install puts it; empty when neither can be run.
std::string find_verifier(const std::string& exe);

}  // namespace server
