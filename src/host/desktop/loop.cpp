// The desktop's main loop: SDL started, the PC on a fiber that the event
// and audio threads run, and the event thread waiting on events, the PC's
// next moment and its pictures' retraces until the window closes.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/report.h"
#include "core/signals.h"
#include "desktop/audio.h"
#include "desktop/bridge.h"
#include "desktop/desktop.h"
#include "desktop/events.h"
#include "desktop/fiber.h"
#include "desktop/seams.h"
#include "desktop/waiter.h"
#include "desktop/window.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

// The closing screen stays this long, or until a key.
constexpr auto kClosingShown = std::chrono::milliseconds(1500);
// A replay's last key is followed this long, in machine time, before it has
// ended; its end then shows this long, or until a key.
constexpr std::uint64_t kReplayTailUs = 3'000'000;
constexpr auto kReplayEndShown = std::chrono::milliseconds(4000);

// The desktop's libraries (D-Bus, X, the GL driver) keep allocations for the
// life of the process; the leak checker ignores what the event thread makes.
// The PC's fiber, where the program runs, stays checked.
struct LibraryAllocations {
#if defined(__SANITIZE_ADDRESS__)
  LibraryAllocations() {
    __lsan_disable();
  }
  ~LibraryAllocations() {
    __lsan_enable();
  }
#endif
};

// Runs the PC until it waits again, its allocations checked for leaks.
void run_checked(PcBridge& pc) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan_enable();
#endif
  pc.run_pc();
#if defined(__SANITIZE_ADDRESS__)
  __lsan_disable();
#endif
}

// Starts SDL's video and controllers; false (and why on stderr) when there
// is no display to see a window on.
bool open_video() {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
    report("no display (%s); try --headless", SDL_GetError());
    return false;
  }
  // With no display SDL falls back to drivers that show nothing; a window
  // nobody can see is no window, unless it was asked for by name.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  if (driver != nullptr && (asked == nullptr || *asked == '\0') &&
      (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0)) {
    report("no display to open a window on; try --headless");
    return false;
  }
  return true;
}

// Until the window closes, or the program has ended and its closing screen
// has been shown.
void event_loop(const Options& options, const Seams& seams, PcBridge& pc, Waiter& waiter,
                Window& window, Audio& audio, const Settings& player,
                const std::string& settings_file, const DesktopReplay& replay,
                const std::function<void()>& restart) {
  Frame frame;
  Events events{options, seams, pc, window, audio, frame, player, settings_file, &replay};
  std::uint64_t gen = 0;
  const auto started = Clock::now();
  auto last_tick = started;
  // A time and a flag rather than an optional, of which GCC 12 at -Os
  // believes the time may be read unset.
  bool closing = false;
  Clock::time_point closed_at{};
  auto shown_for = kClosingShown;
  bool redraw = false;
  auto show = [&] {
    if (pc.latest(frame, gen)) redraw = true;
    if (redraw && gen != 0) {
      window.draw(frame);
      redraw = false;
    }
  };
  while (!events.closed() && interruption() == 0) {
    std::uint64_t timeout_us = seams.tick ? 10'000 : 250'000;
    if (closing) {
      const auto left = shown_for - (Clock::now() - closed_at);
      if (left <= Clock::duration::zero() || events.any_key()) break;
      timeout_us = std::min<std::uint64_t>(
          timeout_us, static_cast<std::uint64_t>(
                          std::chrono::duration_cast<std::chrono::microseconds>(left).count()) +
                          1000);
    }
    timeout_us = pc.plan_wait(timeout_us);  // or the next look, or the PC's run
    SDL_Event e;
    if (waiter.wait(e, timeout_us)) {
      do {
        redraw |= events.handle(e);
      } while (waiter.next(e));
    }
    if (events.closed()) break;
    if (events.take_restart()) {
      restart();
      events.restarted();
      closing = false;
      shown_for = kClosingShown;
    }
    redraw |= events.tick();
    // What is due is shown before the PC runs on and hands over the next.
    show();
    if (const auto run = pc.us_to_pc(); run && *run == 0) {
      run_checked(pc);
      show();
    }
    // A replay ends a little after its last key, or with the program.
    const bool replay_over = replay.replaying() && (pc.done() || [&] {
                               const std::uint64_t last = pc.replay_ended_at();
                               return last != emu::kNever && pc.now_us() >= last + kReplayTailUs;
                             }());
    if ((pc.done() || replay_over) && !closing) {
      closing = true;
      closed_at = Clock::now();
      events.clear_any_key();
      if (replay_over) {
        shown_for = kReplayEndShown;
        events.show_replay_ended();
        redraw = true;
      }
    }
    if (seams.tick && Clock::now() - last_tick >= std::chrono::milliseconds(10)) {
      last_tick = Clock::now();
      const auto elapsed =
          std::chrono::duration_cast<std::chrono::microseconds>(last_tick - started).count();
      seams.tick(frame.screen(), static_cast<std::uint64_t>(elapsed));
    }
  }
}

int run_pc(const Options& options, emu::Settings settings, int (*entry)(int, char**),
           const Seams& seams, const Settings& player, const std::string& settings_file,
           const std::string& replay_text, Recorder* recorder) {
  DesktopReplay replay;
  std::string error;
  if (!replay.open(options, replay_text, recorder, error)) {
    report("%s", error.c_str());
    return 2;
  }
  Waiter waiter;
  PcBridge pc;
  pc.set_replay(&replay);
  if (!replay_text.empty()) play_replay_table(pc.door(), replay_text);
  Audio audio(pc, seams);
  if (settings.opl) {
    settings.opl = audio.open();
    if (!settings.opl) report("no audio device found (%s): the game runs silent", SDL_GetError());
    // No sound device, no sound card: the run is one without sound.
    if (!settings.opl && recorder) recorder->set_no_sound();
    if (!settings.opl && !replay_text.empty())
      report("no sound device: the replay, recorded with sound, plays out differently");
  }
  settings.stdout_console = true;
  pc.set_opl(audio.renderer());
  // With sound, the audio thread runs the PC for the writes it renders.
  pc.set_sound_runs(audio.opened(), [&waiter] { waiter.wake(); });
  audio.set_paused(false);

  // The PC starts before the display and the window open: the game's own
  // start-up reads files and prints, and what it prints is held until a
  // display is there (and dropped, the PC stopped, when there is none).
  std::unique_ptr<Fiber> fiber;
  auto start_pc = [&] {
    fiber = std::make_unique<Fiber>([&] {
      int result = 1;
      try {
        emu::Machine machine(pc, settings);
        result = machine.run(entry, options.game_args);
        pc.publish(machine.screen());
      } catch (const emu::ProcessExit& e) {
        result = e.status;
      } catch (const emu::Stop& e) {
        result = e.status;
      } catch (const std::exception& e) {
        report("%s", e.what());
      }
      pc.finished(result);
    });
    pc.set_fiber(fiber.get());
    run_checked(pc);
  };
  // Asked to quit, the PC runs on until its program has ended.
  auto end_pc = [&] {
    pc.quit();
    while (!fiber->finished()) run_checked(pc);
    pc.set_fiber(nullptr);
    fiber.reset();
  };
  start_pc();
  // The menu's restart: the PC stopped and powered on afresh, with a fresh
  // sound card; the files it left (the table) stay.
  auto restart = [&] {
    end_pc();
    pc.restart();
    audio.restart();
    pc.set_opl(audio.renderer());
    start_pc();
  };
  auto stop_pc = [&] {
    end_pc();
    pc.set_sound_runs(false);
    audio.close();
  };
  if (!open_video()) {
    stop_pc();
    pc.release_output(false);  // only once the PC has stopped printing
    return 1;
  }
  pc.release_output(true);
  Window window(seams);
  if (!window.open(options, player)) {
    report("cannot open a window: %s", SDL_GetError());
    stop_pc();
    return 1;
  }
  SDL_StopTextInput();
  waiter.attach(window.sdl_window());
  event_loop(options, seams, pc, waiter, window, audio, player, settings_file, replay, restart);
  if (!settings_file.empty()) {
    Settings left = player;
    window.remember(left);
    // Only what this copy changed: another's changes meanwhile stay.
    std::vector<SettingValue> values = changed_values(window_values(player), window_values(left));
    // The volume and mute as the keys left them, when they changed.
    if (audio.volume() != player.volume)
      values.push_back({"sound", "volume", std::to_string(audio.volume())});
    if (audio.muted() != player.mute)
      values.push_back({"sound", "mute", audio.muted() ? "yes" : "no"});
    // The CRT look as the menu left it, when it changed.
    if (window.crt() != options.crt)
      values.push_back({"display", "crt", window.crt() ? "yes" : "no"});
    std::string error;
    if (!update_settings(settings_file, values, error)) report("%s", error.c_str());
  }
  stop_pc();
  // A caught signal closed the window: the run was interrupted, not quit.
  if (const int signal = interruption(); signal != 0) return interrupted_status(signal);
  return pc.status();
}

}  // namespace

int run_desktop(const Options& options, const emu::Settings& settings, int (*entry)(int, char**)) {
  return run_desktop(options, settings, entry, Seams{});
}

int run_desktop(const Options& options, const emu::Settings& settings, int (*entry)(int, char**),
                const Settings& player, const std::string& settings_file, const std::string& replay,
                Recorder* recorder) {
  return run_desktop(options, settings, entry, Seams{}, player, settings_file, replay, recorder);
}

int run_desktop(const Options& options, const emu::Settings& settings, int (*entry)(int, char**),
                const Seams& seams, const Settings& player, const std::string& settings_file,
                const std::string& replay, Recorder* recorder) {
  SDL_SetHint(SDL_HINT_APP_NAME, "Quorvane");
  // The host's own handlers (catch_interruptions) end a run, not SDL's quit.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "Quorvane");
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  [[maybe_unused]] const LibraryAllocations libs;  // the event thread is all library calls
  if (SDL_Init(SDL_INIT_EVENTS) != 0) {
    report("%s", SDL_GetError());
    return 1;
  }
  const int status =
      run_pc(options, settings, entry, seams, player, settings_file, replay, recorder);
  SDL_Quit();
  return status;
}

}  // namespace host
