// What --version prints.
#pragma once

#include <string>

namespace host {

// "quorvane VERSION", then one line for each library the game runs on:
// libadplug, then `more` (lines of the desktop's own libraries, each ending
// in a newline).
std::string version_text(const std::string& more);

}  // namespace host
