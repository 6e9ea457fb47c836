#include "desktop/icon.h"

#include <SDL.h>
#include <png.h>

#include <cstddef>
#include <utility>

namespace host {

extern const unsigned char window_icon_png[];
extern const std::size_t window_icon_png_size;

Icon window_icon() {
  Icon icon;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, window_icon_png, window_icon_png_size)) return icon;
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return icon;
  }
  icon.w = static_cast<int>(image.width);
  icon.h = static_cast<int>(image.height);
  icon.rgba = std::move(pixels);
  return icon;
}

void set_window_icon(SDL_Window* window) {
  Icon icon = window_icon();
  if (icon.rgba.empty()) return;
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(icon.rgba.data(), icon.w, icon.h, 32,
                                                      icon.w * 4, SDL_PIXELFORMAT_RGBA32);
  if (!s) return;
  SDL_SetWindowIcon(window, s);  // SDL keeps its own copy
  SDL_FreeSurface(s);
}

}  // namespace host
