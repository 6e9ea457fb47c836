/*
 * Plugs a simulated controller into SDL and feeds it button and axis states; attach comes first,
 * and until it succeeds both setters do nothing.
 */
#include "support/desktop/virtual_pad.h"

#include <SDL.h>

namespace qvtest {

VirtualPad::~VirtualPad() {
  detach();
}

bool VirtualPad::attach() {
  // A repeated call keeps the open joystick instead of adding a second device.
  if (joystick_) return true;
  const int index = SDL_JoystickAttachVirtual(
      SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
  if (index < 0) return false;
  joystick_ = SDL_JoystickOpen(index);
  return joystick_ != nullptr;
}

void VirtualPad::detach() {
  if (!joystick_) return;
  // Once the desktop has shut SDL down, SDL has let the joystick go itself.
  if (SDL_WasInit(SDL_INIT_JOYSTICK) == 0) {
    joystick_ = nullptr;
    return;
  }
  // Read before the close, while the handle is still valid; device indices can shift, so the loop
  // finds the device by this id.
  const SDL_JoystickID id = SDL_JoystickInstanceID(joystick_);
  SDL_JoystickClose(joystick_);
  joystick_ = nullptr;
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
  }
}

void VirtualPad::button(int sdl_button, bool down) {
  if (joystick_)
    SDL_JoystickSetVirtualButton(joystick_, sdl_button, down ? SDL_PRESSED : SDL_RELEASED);
}

void VirtualPad::axis(int sdl_axis, std::int16_t value) {
  if (joystick_) SDL_JoystickSetVirtualAxis(joystick_, sdl_axis, value);
}

}  // namespace qvtest
