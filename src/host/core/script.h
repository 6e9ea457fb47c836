// The headless script: key events at machine times, one a line.
#pragma once

#include <string>
#include <vector>

#include "host.h"

namespace host {

// Script lines "TIME ACTION" to scan codes in time order; false with `error`
// ("script line N: ...") on a bad line, `keys` then untouched.
bool parse_script(const std::string& text, std::vector<emu::KeyEvent>& keys, std::string& error);

}  // namespace host
