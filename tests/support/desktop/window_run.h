// The desktop host as the window tests run it: on the PC the options make,
// with the seams the test sets.
#pragma once

#include <string>

#include "core/pc_settings.h"
#include "desktop/seams.h"

namespace qvtest {

inline int run_window(const host::Options& options, int (*entry)(int, char**),
                      const host::Seams& seams = {}, const host::Settings& player = {},
                      const std::string& settings_file = {}) {
  return host::run_desktop(options, host::pc_settings(options), entry, seams, player,
                           settings_file);
}

}  // namespace qvtest
