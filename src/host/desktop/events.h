// Everything the event thread does with SDL's events: keys to the PC or to
// the host, controllers, the window's own events.
#pragma once

#include <SDL.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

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

  // The user closed the window (or chose the menu's quit).
  bool closed() const { return closed_; }
  // The menu's restart was chosen since the last call.
  bool take_restart() { return std::exchange(restart_, false); }
  // The PC was powered on afresh: nothing is held any more.
  void restarted() { release_everything(); }
  // A replay has played to its end: says so over the picture.
  void show_replay_ended();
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
  void notice(const std::string& text);
  void notice(Overlay o, std::chrono::steady_clock::duration shown);
  void show_picker();
  // The PC stopped while the card or the menu shows, or unfocused.
  bool held() const { return menu_ != Menu::closed || (card_ && card_holds_) || unfocused_; }
  // The card or the menu takes every key and button.
  bool covered() const { return menu_ != Menu::closed || card_; }

  // ---- the keys card and the menu (menu.cpp)
  enum class Menu { closed, main, keys };
  // The card asked for stops the PC while it shows; the first start's lets
  // the start-up and the title come behind it.
  void show_card(bool on, bool holds = true);
  // The overlay `make` draws at a scale, as large as fits the picture.
  Overlay fitted(const std::function<Overlay(int)>& make) const;
  void open_menu();
  void close_menu();
  void show_menu();
  std::vector<std::string> menu_heading() const;
  std::vector<std::string> menu_rows() const;
  // A key down while the menu is open; true when the window must be redrawn.
  bool menu_key(SDL_Scancode sc);
  bool menu_pad(SDL_GameControllerButton button);
  bool menu_mouse(const SDL_Event& e);
  void menu_move(int dy);
  void menu_side(int dx);
  void menu_choose();
  void menu_back();
  // A new key (its settings name) for the key being bound, or why not.
  void bind(const std::string& name);
  void unbind_last();
  // bound_ and the pads' from bindings_, and their lines written.
  void apply_bindings();
  void save_keys(const std::vector<int>& pc_keys);
  // Pad Start: a short press is the game's key 1, held it opens the menu.
  bool pad_start(bool down);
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

  bool unfocused_ = false;             // stopped by --pause-unfocused
  std::map<SDL_Scancode, int> bound_;  // extra keys: the PC key each stands for
  std::vector<KeyBinding> bindings_;   // the extra keys as the settings name them
  std::string settings_file_;

  bool card_ = false;  // the keys card shows
  bool card_holds_ = true;
  int card_for_ = -1;  // the picture's height it was made for
  Menu menu_ = Menu::closed;
  int marked_ = 0;
  int binding_ = -1;  // the row of bindable_keys() waiting for its new key
  int menu_scale_ = 0;
  int menu_for_ = -1;
  bool restart_ = false;
  std::optional<std::chrono::steady_clock::time_point> start_down_;  // pad Start, held
  bool start_used_ = false;  // its press opened or closed something
  Picker picker_;
  std::chrono::steady_clock::time_point notice_until_{}, moved_{};
  bool cursor_shown_ = true;
};

}  // namespace host
