// The process entry: the host the options ask for, a PC built from them, and
// the game run on it.
#include <cstdio>
#include <string>

#include "core/options.h"
#include "core/pc_settings.h"
#include "core/report.h"
#include "headless/run.h"
#include "shell/shell.h"
#ifdef QV_HAVE_SDL
#include "desktop/desktop.h"
#endif

int main(int argc, char** argv) {
  std::string error;
  const auto options = host::parse_options(argc, argv, error);
  if (!options) {
    host::report("%s", error.c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(host::usage(), stdout);
    return 0;
  }
  const emu::Settings settings = host::pc_settings(*options);
  if (options->headless) return host::run_headless(*options, settings, &qv::main);
#ifdef QV_HAVE_SDL
  return host::run_desktop(*options, settings, &qv::main);
#else
  host::report("built without a desktop host; use --headless");
  return 2;
#endif
}
