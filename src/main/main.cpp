// The process entry: the host the options ask for, a PC built from them, and
// the game run on it.
#include <cstdio>
#include <memory>
#include <string>

#include "core/options.h"
#include "core/pc_settings.h"
#include "core/replay.h"
#include "core/report.h"
#include "game/campaign.h"
#include "headless/run.h"
#include "shell/shell.h"
#ifdef QV_HAVE_SDL
#include "desktop/desktop.h"
#endif

namespace {

// The run's replay as it goes; the campaign's end reaches it through the
// game's probe.
host::Recorder* g_recorder = nullptr;

void campaign_over(std::uint16_t score) {
  if (g_recorder) g_recorder->campaign_over(score);
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  const auto parsed = host::parse_options(argc, argv, error);
  if (!parsed) {
    host::report("%s", error.c_str());
    return 2;
  }
  if (parsed->help) {
    std::fputs(host::usage(), stdout);
    return 0;
  }
  // A replay's own options are taken before anything is built from them.
  host::Options options = *parsed;
  std::string replay;
  if (!options.replay.empty() && !host::open_replay(options, replay, error)) {
    host::report("%s", error.c_str());
    return 2;
  }
  // Recorded when --record asks, and always on the desktop, whose host key
  // saves the run so far. The file is written at once with the header, so
  // that a path that cannot be written stops the run before it begins.
  std::unique_ptr<host::Recorder> recorder;
  if (!options.record.empty() || !options.headless) {
    recorder = std::make_unique<host::Recorder>(host::replay_header(options));
    g_recorder = recorder.get();
    qv::campaignprobe = &campaign_over;
  }
  if (!options.record.empty() && !host::write_file(options.record, recorder->text(), error)) {
    host::report("%s", error.c_str());
    return 2;
  }
  const emu::Settings settings = host::pc_settings(options);
  int status = 2;
  if (options.headless) {
    status = host::run_headless(options, settings, &qv::main, replay, recorder.get());
  } else {
#ifdef QV_HAVE_SDL
    status = host::run_desktop(options, settings, &qv::main, replay, recorder.get());
#else
    host::report("built without a desktop host; use --headless");
    return 2;
#endif
  }
  qv::campaignprobe = nullptr;
  g_recorder = nullptr;
  if (!options.record.empty() && !host::write_file(options.record, recorder->text(), error)) {
    host::report("%s", error.c_str());
    return 2;
  }
  return status;
}
