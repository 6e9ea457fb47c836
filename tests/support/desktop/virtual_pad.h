// A virtual game controller, as if plugged in, for the window tests. Used on
// the desktop's event thread (from a tick seam).
#pragma once

#include <SDL.h>

#include <cstdint>

namespace qvtest {

class VirtualPad {
 public:
  VirtualPad() = default;
  ~VirtualPad();
  VirtualPad(const VirtualPad&) = delete;
  VirtualPad& operator=(const VirtualPad&) = delete;

  bool attach();  // false (SDL_GetError tells) when SDL has no virtual joysticks
  void detach();
  bool attached() const { return joystick_ != nullptr; }
  void button(int sdl_button, bool down);       // SDL_GameControllerButton
  void axis(int sdl_axis, std::int16_t value);  // SDL_GameControllerAxis

 private:
  SDL_Joystick* joystick_ = nullptr;
};

}  // namespace qvtest
