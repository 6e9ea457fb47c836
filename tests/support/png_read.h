// A PNG file's pixels as 8-bit RGB, for comparing screens.
#pragma once

#include <png.h>

#include <string>

#include "core/render.h"

namespace qvtest {

// False when the file is not a readable PNG.
inline bool read_png(const std::string& path, host::Image& img) {
  png_image p{};
  p.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&p, path.c_str())) return false;
  p.format = PNG_FORMAT_RGB;
  img.width = static_cast<int>(p.width);
  img.height = static_cast<int>(p.height);
  img.rgb.resize(PNG_IMAGE_SIZE(p));
  return png_image_finish_read(&p, nullptr, img.rgb.data(), 0, nullptr) != 0;
}

}  // namespace qvtest
