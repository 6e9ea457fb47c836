// Help for a player who started the game away from its data files.
#pragma once

#include <string>

namespace host {

// When the game ended with `status` because a data file did not open and it
// is missing from the current folder: lines for stderr naming the folder
// looked in and how to start the game right. Empty otherwise.
std::string missing_data_hint(int status);

}  // namespace host
