// The window's icon: the desktop entry's picture, built into the program.
#pragma once

#include <cstdint>
#include <vector>

struct SDL_Window;

namespace host {

struct Icon {
  int w = 0, h = 0;
  std::vector<std::uint8_t> rgba;  // w * h pixels, 4 bytes each, rows top down
};

// The built-in icon decoded; empty (w = h = 0) if it cannot be.
Icon window_icon();

// Gives the window the built-in icon; a window without one is no error.
void set_window_icon(SDL_Window* window);

}  // namespace host
