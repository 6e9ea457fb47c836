// The desktop host as the window tests run it: on the PC the options make,
// with the seams the test sets.
#pragma once

#include "core/pc_settings.h"
#include "desktop/seams.h"

namespace qvtest {

inline int run_window(const host::Options& options, int (*entry)(int, char**),
                      const host::Seams& seams = {}) {
  return host::run_desktop(options, host::pc_settings(options), entry, seams);
}

}  // namespace qvtest
