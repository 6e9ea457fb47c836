#include "desktop/controller.h"

#include "desktop/input.h"

namespace host {

namespace {

constexpr std::array<int, 4> kStickKeys = {0x14B, 0x14D, 0x148, 0x150};

}  // namespace

Controllers::~Controllers() {
  for (auto& [id, pad] : pads_) SDL_GameControllerClose(pad.controller);
}

void Controllers::added(int index) {
  SDL_GameController* gc = SDL_GameControllerOpen(index);
  if (!gc) return;
  const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(gc));
  if (pads_.count(id)) {
    SDL_GameControllerClose(gc);
    return;
  }
  pads_[id].controller = gc;
}

void Controllers::removed(SDL_JoystickID id) {
  auto it = pads_.find(id);
  if (it == pads_.end()) return;
  for (const auto& [button, key] : it->second.buttons) keys_.release(key);
  for (std::size_t d = 0; d < 4; ++d) {
    if (it->second.stick[d]) keys_.release(kStickKeys[d]);
  }
  SDL_GameControllerClose(it->second.controller);
  pads_.erase(it);
}

bool Controllers::button(const SDL_ControllerButtonEvent& e) {
  auto it = pads_.find(e.which);
  if (it == pads_.end()) return false;
  auto& held = it->second.buttons;
  if (e.state != SDL_PRESSED) {
    const auto b = held.find(e.button);
    if (b == held.end()) return false;
    keys_.release(b->second);  // the key it pressed, whatever it is bound to now
    held.erase(b);
    return false;
  }
  const int id = key_for(e.button);
  if (id < 0) return false;
  if (held.emplace(e.button, id).second) keys_.press(id, 0);
  return true;
}

int Controllers::key_for(int button) const {
  const auto b = bound_.find(button);
  return b != bound_.end() ? b->second
                           : pad_button_key(static_cast<SDL_GameControllerButton>(button));
}

void Controllers::axis(const SDL_ControllerAxisEvent& e) {
  auto it = pads_.find(e.which);
  if (it == pads_.end()) return;
  std::size_t first;
  if (e.axis == SDL_CONTROLLER_AXIS_LEFTX) {
    first = 0;
  } else if (e.axis == SDL_CONTROLLER_AXIS_LEFTY) {
    first = 2;
  } else {
    return;
  }
  const int v = e.value;
  const int along[2] = {-v, v};  // towards left/up, towards right/down
  for (std::size_t k = 0; k < 2; ++k) {
    bool& engaged = it->second.stick[first + k];
    const bool now = stick_engaged(engaged, along[k]);
    if (now == engaged) continue;
    engaged = now;
    if (now) {
      keys_.press(kStickKeys[first + k], 0);
    } else {
      keys_.release(kStickKeys[first + k]);
    }
  }
}

void Controllers::forget_held() {
  for (auto& [id, pad] : pads_) {
    pad.buttons.clear();
    pad.stick.fill(false);
  }
}

}  // namespace host
