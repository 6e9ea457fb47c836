// The process entry: the host the options ask for, a PC built from them, and
// the game run on it.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/datafiles.h"
#include "core/options.h"
#include "core/outputs.h"
#include "core/pc_settings.h"
#include "core/replay.h"
#include "core/report.h"
#include "core/settings.h"
#include "core/signals.h"
#include "core/version.h"
#include "game/campaign.h"
#include "headless/run.h"
#include "shell/shell.h"
#include "world/offer.h"
#include "world/world.h"
#ifdef QV_HAVE_SDL
#include <SDL.h>

#include "desktop/desktop.h"
#endif

namespace {

// The run's replay as it goes; the campaign's end reaches it through the
// game's probe.
host::Recorder* g_recorder = nullptr;
// The window offers each finished campaign to the world table ([world] url).
bool g_offering = false;

void campaign_over(std::uint16_t score) {
  if (g_recorder) g_recorder->campaign_over(score);
  if (g_recorder && g_offering) host::world::offer().campaign_over(score, g_recorder->text());
}

// A campaign began with god mode or from the warp: the window offers
// nothing of this run to the world table.
void cheat(bool, bool) {
  host::world::offer().cheated();
}

// The run `options` ask for (on the desktop with the player's settings):
// a replay's own options taken before anything is built from them, its keys
// played, and the keys the PC takes recorded when --record asks, and always
// on the desktop, whose host key saves the run so far. --record's file is
// begun at once, so that a path that cannot be written stops the run before
// it begins, and put in place whole at the end; no file the run writes may
// be one it reads. The recording keeps the high-score table the run starts
// from; a replay plays against its own, in memory.
int run(host::Options options, const host::Settings* player = nullptr,
        const std::string& settings_file = {}) {
  host::enter_game_folder(options);
  std::string error, replay;
  host::ReplayHeader played;
  if (!options.replay.empty() && !host::open_replay(options, replay, error, &played)) {
    host::report("%s", error.c_str());
    return 2;
  }
  std::vector<std::string> also_read;
  if (!settings_file.empty()) also_read.push_back(settings_file);
  if (!host::outputs_clear(options, also_read, error)) {
    host::report("%s", error.c_str());
    return 2;
  }
  // From here a signal that asks the run to end lets it end, and keeps what
  // it wrote.
  host::catch_interruptions();
  std::unique_ptr<host::Recorder> recorder;
  if (!options.record.empty() || !options.headless) {
    host::ReplayHeader header = host::replay_header(options);
    header.table = host::start_table(options.replay.empty() ? nullptr : &played);
    recorder = std::make_unique<host::Recorder>(std::move(header));
    g_recorder = recorder.get();
    qv::campaignprobe = &campaign_over;
  }
  host::OutputFile record;
  if (!options.record.empty() && !record.open(options.record, error)) {
    host::report("%s", error.c_str());
    return 2;
  }
  // A run played in the window, not a replay watched, may be sent.
  if (player && !options.headless && options.replay.empty() && !player->world_url.empty()) {
    host::world::offer().configure(player->world_url, player->world_name);
    g_offering = true;
    qv::cheatprobe = &cheat;
  }
  const emu::Settings pc = host::pc_settings(options);
  int status = 2;
  if (options.headless) {
    status = host::run_headless(options, pc, &qv::main, replay, recorder.get());
  } else {
#ifdef QV_HAVE_SDL
    status =
        host::run_desktop(options, pc, &qv::main, *player, settings_file, replay, recorder.get());
#else
    (void)player;
    (void)settings_file;
#endif
  }
  qv::campaignprobe = nullptr;
  qv::cheatprobe = nullptr;
  g_recorder = nullptr;
  g_offering = false;
  if (const int signal = host::interruption();
      signal != 0 && status == host::interrupted_status(signal))
    host::report("%s", host::interruption_text(signal).c_str());
  if (record.is_open()) {
    record.write(recorder->text());
    if (!record.commit(error)) {
      host::report("%s", error.c_str());
      return 2;
    }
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
  if (plain.scale_given) settings.width = settings.height = 0;
  return run(*options, &settings, path);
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
  if (argc >= 2 && std::string(argv[1]) == "--submit")
    return host::world::submit_command(std::vector<std::string>(argv + 2, argv + argc));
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
  const int status = options->headless ? run(*options) : run_desktop(argc, argv, *options);
  // The game's last line has no newline of its own.
  if (const std::string hint = host::missing_data_hint(status); !hint.empty()) {
    std::fflush(stdout);
    std::fprintf(stderr, "\n%s", host::printable(hint, true).c_str());
  }
  return status;
}
