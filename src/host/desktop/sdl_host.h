// The desktop host: an SDL2 window, keyboard and game controller, and sound.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/options.h"
#include "core/render.h"
#include "host.h"

namespace host {

// Builds the PC on SDL and runs `entry` on it; returns the exit status.
int run_sdl(const Options& options, int (*entry)(int, char**));

// A virtual game controller, as if plugged in (for tests and demos).
class VirtualPad {
 public:
  ~VirtualPad();
  bool attach();  // false (SDL_GetError tells) when SDL has no virtual joysticks
  void detach();
  bool attached() const { return joystick_ != nullptr; }
  void button(int sdl_button, bool down);       // SDL_GameControllerButton
  void axis(int sdl_axis, std::int16_t value);  // SDL_GameControllerAxis

 private:
  void* joystick_ = nullptr;  // SDL_Joystick
};

// Hooks into the desktop loop, called on the event thread.
struct SdlHooks {
  // About every 10 ms with the latest screen and the time since start-up.
  std::function<void(const emu::Screen& screen, std::uint64_t elapsed_us, VirtualPad& pad)> tick;
  // Every scan code queued to the PC, in order.
  std::function<void(std::uint8_t scan)> key_sent;
  // After each redraw: the whole window as drawn, read back from the renderer.
  std::function<void(const Image& window)> presented;
  // 1 or 0 forces sharp scaling on or off; -1 leaves it to the renderer (off
  // when the pixels are drawn by the CPU).
  int sharp_scaling = -1;
  // 1 or 0 stands in for the look for a GPU device (-1: look).
  int gpu_device = -1;
  // Once the window is made: how it is drawn ("cpu", or the SDL render
  // driver's name).
  std::function<void(const std::string& drawing)> drawing;
  // On the audio thread after each buffer is rendered: the machine times at
  // which the callback began and ended, and the time rendered up to.
  std::function<void(std::uint64_t began_us, std::uint64_t ended_us, std::uint64_t rendered_to_us)>
      audio_rendered;
};

int run_sdl(const Options& options, int (*entry)(int, char**), const SdlHooks& hooks);

}  // namespace host
