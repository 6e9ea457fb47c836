// The headless script: key events at machine times, one a line.
#pragma once

#include <string>
#include <vector>

#include "host.h"

namespace host {

// A script file's text (a pipe too, up to 16 MiB); false with `error`.
bool read_script_file(const std::string& path, std::string& text, std::string& error);

// Script lines "TIME ACTION" to scan codes in time order (events of the same
// time in the order of their lines); false with `error` ("script line N:
// ...") on a bad line, `keys` then untouched.
bool parse_script(const std::string& text, std::vector<emu::KeyEvent>& keys, std::string& error);

}  // namespace host
