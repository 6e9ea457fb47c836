// Game controllers as the PC's keyboard: buttons and the left stick hold
// the keys they stand for (see input.h) while they are down.
#pragma once

#include <SDL.h>

#include <array>
#include <map>
#include <set>
#include <utility>

#include "core/held_keys.h"

namespace host {

class Controllers {
 public:
  explicit Controllers(HeldKeys& keys) : keys_(keys) {}
  ~Controllers();
  Controllers(const Controllers&) = delete;
  Controllers& operator=(const Controllers&) = delete;

  // SDL_CONTROLLERDEVICEADDED: opens device `index`.
  void added(int index);
  // SDL_CONTROLLERDEVICEREMOVED: what it held is let go.
  void removed(SDL_JoystickID id);
  // True when a button went down (a key for the closing screen).
  bool button(const SDL_ControllerButtonEvent& e);
  void axis(const SDL_ControllerAxisEvent& e);
  // Forgets what every pad holds (the keys themselves are let go elsewhere).
  void forget_held();
  // Buttons bound to other keys than their own (SDL button: key identity).
  void set_bound(std::map<int, int> bound) { bound_ = std::move(bound); }

 private:
  struct Pad {
    SDL_GameController* controller = nullptr;
    std::map<int, int> buttons;   // held buttons that stand for a key: the key
    std::array<bool, 4> stick{};  // left, right, up, down
  };

  int key_for(int button) const;

  HeldKeys& keys_;
  std::map<SDL_JoystickID, Pad> pads_;
  std::map<int, int> bound_;
};

}  // namespace host
