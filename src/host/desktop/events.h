// Everything the event thread does with SDL's events: keys to the PC or to
// the host, controllers, the window's own events.
#pragma once

#include <SDL.h>

#include <chrono>
#include <map>
#include <set>
#include <string>

#include "core/held_keys.h"
#include "core/options.h"
#include "core/overlay.h"
#include "core/settings.h"
#include "desktop/audio.h"
#include "desktop/bridge.h"
#include "desktop/controller.h"
#include "desktop/frame.h"
#include "desktop/input.h"
#include "desktop/replay.h"
#include "desktop/seams.h"
#include "desktop/window.h"

namespace host {

class Events {
 public:
  // `frame` is the picture shown, for screenshots.
  // `player` gives the volume, mute and extra keys; `settings_file` names
  // where they came from, for messages.
  Events(const Options& options, const Seams& seams, PcBridge& pc, Window& window, Audio& audio,
         const Frame& frame, const Settings& player = {}, const std::string& settings_file = {},
         const DesktopReplay* replay = nullptr);

  // What changes with time alone (a notice running out, the pointer hidden
  // when still); true when the window must be redrawn.
  bool tick();

  // One event; true when the window must be redrawn.
  bool handle(const SDL_Event& e);

  // The user closed the window.
  bool closed() const { return closed_; }
  // A key or button went down since the last clear_any_key().
  bool any_key() const { return any_key_; }
  void clear_any_key() { any_key_ = false; }

 private:
  bool key(const SDL_KeyboardEvent& e);
  bool window_event(const SDL_WindowEvent& e);
  void release_everything();
  void screenshot();
  // A host key or controller button; true when the window must be redrawn.
  bool host_action(HostKey hk);
  bool pad_event(const SDL_ControllerButtonEvent& e);
  void set_paused();
  void notice(Overlay o);
  void show_pause();
  void show_picker();
  // The pointer: hidden over a fullscreen window, or while a wave runs,
  // once it has stood still a moment.
  void update_cursor();

  const Options& options_;
  const Seams& seams_;
  PcBridge& pc_;
  Window& window_;
  Audio& audio_;
  const Frame& frame_;
  const DesktopReplay* replay_;
  HeldKeys keys_;
  Controllers controllers_{keys_};
  std::set<SDL_Scancode> keys_down_;  // keyboard keys passed to the PC
  std::set<SDL_Scancode> swallowed_;  // host keys, their release too
  bool closed_ = false;
  bool any_key_ = false;

  bool paused_ = false;                // by the pause key
  bool unfocused_ = false;             // and stopped by --pause-unfocused
  std::map<SDL_Scancode, int> bound_;  // extra keys: the PC key each stands for
  Picker picker_;
  std::chrono::steady_clock::time_point notice_until_{}, moved_{};
  bool cursor_shown_ = true;
};

}  // namespace host
