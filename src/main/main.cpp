// The process entry: the host the options ask for, a PC built from them, and
// the game run on it.
#include <cstdio>
#include <string>
#include <vector>

#include "core/datafiles.h"
#include "core/options.h"
#include "core/pc_settings.h"
#include "core/report.h"
#include "core/settings.h"
#include "core/version.h"
#include "headless/run.h"
#include "shell/shell.h"
#ifdef QV_HAVE_SDL
#include <SDL.h>

#include "desktop/desktop.h"
#endif

namespace {

// The desktop's libraries for --version.
std::string library_versions() {
#ifdef QV_HAVE_SDL
  SDL_version built, linked;
  SDL_VERSION(&built);
  SDL_GetVersion(&linked);
  char line[80];
  std::snprintf(line, sizeof line, "SDL %d.%d.%d (built with %d.%d.%d)\n", linked.major,
                linked.minor, linked.patch, built.major, built.minor, built.patch);
  return line;
#else
  return "";
#endif
}

// The desktop: the player's settings file, then the command line over it.
int run_desktop(int argc, char** argv, const host::Options& plain) {
#ifdef QV_HAVE_SDL
  std::vector<std::string> messages;
  const std::string path = host::settings_path();
  host::Settings settings = host::settings_for_run(path, messages);
  for (const std::string& m : messages) host::report("%s", m.c_str());
  std::string error;
  const auto options = host::parse_options(argc, argv, error, host::options_from(settings));
  if (!options) {
    host::report("%s", error.c_str());
    return 2;
  }
  // A scale asked for on the command line wins over the remembered size.
  if (plain.scale != 0) settings.width = settings.height = 0;
  return host::run_desktop(*options, host::pc_settings(*options), &qv::main, settings, path);
#else
  (void)argc;
  (void)argv;
  (void)plain;
  host::report("built without a desktop host; use --headless");
  return 2;
#endif
}

}  // namespace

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
  if (options->version) {
    std::fputs(host::version_text(library_versions()).c_str(), stdout);
    return 0;
  }
  const int status = options->headless
                         ? host::run_headless(*options, host::pc_settings(*options), &qv::main)
                         : run_desktop(argc, argv, *options);
  // The game's last line has no newline of its own.
  if (const std::string hint = host::missing_data_hint(status); !hint.empty()) {
    std::fflush(stdout);
    std::fprintf(stderr, "\n%s", hint.c_str());
  }
  return status;
}
