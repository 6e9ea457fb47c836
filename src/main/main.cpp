// The process entry: takes the host's options, builds a PC and runs the game on it.
#include <cstdio>
#include <string>
#include <vector>

#include "core/datafiles.h"
#include "core/options.h"
#include "core/settings.h"
#include "core/version.h"
#include "core/wav.h"
#include "headless/headless.h"
#include "machine.h"
#include "shell/shell.h"
#ifdef QV_HAVE_SDL
#include <SDL.h>

#include "desktop/sdl_host.h"
#endif

namespace {

int run_headless(const host::Options& o) {
  host::HeadlessHost h;
  h.set_echo(true);
  h.set_record_opl(false);
  std::string error;
  if (!o.script.empty() && !h.load_script_file(o.script, error)) {
    std::fprintf(stderr, "quorvane: %s\n", error.c_str());
    return 2;
  }
  if (!o.opl_log.empty() && !h.set_opl_log(o.opl_log, error)) {
    std::fprintf(stderr, "quorvane: %s\n", error.c_str());
    return 2;
  }
  host::WavWriter wav;
  if (!o.wav.empty()) {
    if (!wav.open(o.wav, error)) {
      std::fprintf(stderr, "quorvane: %s\n", error.c_str());
      return 2;
    }
    h.opl_sink = [&wav](std::uint64_t t, std::uint8_t r, std::uint8_t v) { wav.write(t, r, v); };
  }
  for (const auto& [t, path] : o.shots) h.add_shot(t, path);
  if (o.until_us) h.set_until(*o.until_us);
  emu::Settings settings;
  settings.vga = !o.no_vga;
  settings.memory_kb = o.memory_kb;
  settings.opl = !o.no_sound;
  emu::Machine machine(h, settings);
  const int status = machine.run(&qv::main, o.game_args);
  std::fflush(stdout);
  if (!o.wav.empty() && !wav.finish(machine.now(), error)) {
    std::fprintf(stderr, "quorvane: %s\n", error.c_str());
    return 2;
  }
  return status;
}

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
int run_desktop(int argc, char** argv) {
#ifdef QV_HAVE_SDL
  std::vector<std::string> messages;
  const host::Settings settings = host::settings_for_run(host::settings_path(), messages);
  for (const std::string& m : messages) std::fprintf(stderr, "quorvane: %s\n", m.c_str());
  std::string error;
  const auto options = host::parse_options(argc, argv, error, host::options_from(settings));
  if (!options) {
    std::fprintf(stderr, "quorvane: %s\n", error.c_str());
    return 2;
  }
  return host::run_sdl(*options, &qv::main);
#else
  (void)argc;
  (void)argv;
  std::fputs("quorvane: built without a desktop host; use --headless\n", stderr);
  return 2;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  const auto options = host::parse_options(argc, argv, error);
  if (!options) {
    std::fprintf(stderr, "quorvane: %s\n", error.c_str());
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
  const int status = options->headless ? run_headless(*options) : run_desktop(argc, argv);
  // The game's last line has no newline of its own.
  if (const std::string hint = host::missing_data_hint(status); !hint.empty()) {
    std::fflush(stdout);
    std::fprintf(stderr, "\n%s", hint.c_str());
  }
  return status;
}
