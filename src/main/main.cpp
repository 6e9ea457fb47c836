// The process entry: takes the host's options, builds a PC and runs the game on it.
#include <cstdio>
#include <memory>
#include <string>

#include "core/options.h"
#include "core/replay.h"
#include "core/wav.h"
#include "game/campaign.h"
#include "headless/headless.h"
#include "machine.h"
#include "shell/shell.h"
#ifdef QV_HAVE_SDL
#include "desktop/sdl_host.h"
#endif

namespace {

// The run's replay, when --record asks for one; the campaign's end reaches
// it through the game's probe.
std::unique_ptr<host::Recorder> g_recorder;

void campaign_over(std::uint16_t score) {
  if (g_recorder) g_recorder->campaign_over(score);
}

// Starts the recording: its file is written at once with the header, so
// that a path that cannot be written stops the run before it begins.
bool start_recording(const host::Options& o, std::string& error) {
  if (o.record.empty()) return true;
  g_recorder = std::make_unique<host::Recorder>(host::replay_header(o));
  qv::campaignprobe = &campaign_over;
  return host::write_file(o.record, g_recorder->text(), error);
}

bool finish_recording(const host::Options& o, std::string& error) {
  if (!g_recorder) return true;
  qv::campaignprobe = nullptr;
  const bool ok = host::write_file(o.record, g_recorder->text(), error);
  g_recorder.reset();
  return ok;
}

// `replay`: the text of the replay file, empty without one.
int run_headless(const host::Options& o, const std::string& replay) {
  host::HeadlessHost h;
  h.set_echo(true);
  h.set_record_opl(false);
  std::string error;
  if (!o.script.empty() && !h.load_script_file(o.script, error)) {
    std::fprintf(stderr, "quorvane: %s\n", error.c_str());
    return 2;
  }
  if (!replay.empty() && !h.load_script_text(replay, error)) {
    std::fprintf(stderr, "quorvane: %s: %s\n", o.replay.c_str(), error.c_str());
    return 2;
  }
  if (!start_recording(o, error)) {
    std::fprintf(stderr, "quorvane: %s\n", error.c_str());
    return 2;
  }
  if (g_recorder) {
    h.key_taken = [](std::uint64_t now, const emu::KeyEvent& ev) {
      g_recorder->key(now, ev.scan, ev.ch);
    };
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
  if (!finish_recording(o, error)) {
    std::fprintf(stderr, "quorvane: %s\n", error.c_str());
    return 2;
  }
  return status;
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
  // A replay's own options are taken before anything is built from them.
  host::Options o = *options;
  std::string replay;
  if (!o.replay.empty() && !host::open_replay(o, replay, error)) {
    std::fprintf(stderr, "quorvane: %s\n", error.c_str());
    return 2;
  }
  if (o.headless) return run_headless(o, replay);
#ifdef QV_HAVE_SDL
  return host::run_sdl(o, &qv::main);
#else
  std::fputs("quorvane: built without a desktop host; use --headless\n", stderr);
  return 2;
#endif
}
