// The server: the API over HTTP, the verifiers, the database.
#pragma once

#include <string>
#include <vector>

#include "options.h"

namespace server {

// Runs until SIGTERM or SIGINT; the process's exit status. `verifier` is
// the program started for each verification (quorvane-verify), `data_dir`
// the folder of the game's data files.
int serve(const Options& options, const std::string& verifier, const std::string& data_dir);

// Where the server at `exe` looks for the game's data files, in order:
// beside it (a build), where the install puts them, ../share/quorvane and
// ../share/games/quorvane.
std::vector<std::string> data_dirs(const std::string& exe);
// The first of them holding both data files; empty when none.
std::string find_data_dir(const std::string& exe);

// Where it looks for the verifier (quorvane-verify): beside it (a build),
// then where the install puts it.
std::vector<std::string> verifier_dirs(const std::string& exe);
// The first that can be run; empty when none.
std::string find_verifier(const std::string& exe);

}  // namespace server
