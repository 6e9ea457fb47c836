// Everything the event thread does with SDL's events: keys to the PC or to
// the host, controllers, the window's own events.
#pragma once

#include <SDL.h>

#include <set>

#include "core/held_keys.h"
#include "core/options.h"
#include "desktop/audio.h"
#include "desktop/bridge.h"
#include "desktop/controller.h"
#include "desktop/frame.h"
#include "desktop/replay.h"
#include "desktop/seams.h"
#include "desktop/window.h"

namespace host {

class Events {
 public:
  // `frame` is the picture shown, for screenshots.
  Events(const Options& options, const Seams& seams, PcBridge& pc, Window& window, Audio& audio,
         const Frame& frame, const DesktopReplay* replay = nullptr);

  // One event; true when the window must be redrawn.
  bool handle(const SDL_Event& e);

  // The user closed the window.
  bool closed() const { return closed_; }
  // A key or button went down since the last clear_any_key().
  bool any_key() const { return any_key_; }
  void clear_any_key() { any_key_ = false; }

 private:
  void key(const SDL_KeyboardEvent& e);
  bool window_event(const SDL_WindowEvent& e);
  void release_everything();
  void screenshot();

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
};

}  // namespace host
