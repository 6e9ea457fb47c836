// qvicon: one size of the desktop icon (or a screenshot for the metadata)
// from a pixel-art source, scaled by the largest whole factor that fits and
// centred on a transparent canvas. Every source pixel becomes a factor x
// factor block: nothing is blended.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pngio.h"

namespace {

struct Rgba {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // r, g, b, a a pixel, row by row
};

// An indexed source is art in the game's palette, where colour 0 is the
// background: it becomes transparent. Any other PNG keeps its own alpha.
bool readsource(const std::string& path, Rgba& image, std::string& error) {
  qvtools::Indexed indexed;
  if (qvtools::readindexed(path, indexed, error)) {
    image.width = indexed.width;
    image.height = indexed.height;
    for (const std::uint8_t i : indexed.pixels) {
      const qvtools::Rgb8 c = i < indexed.palette.size() ? indexed.palette[i] : qvtools::Rgb8{};
      image.pixels.insert(image.pixels.end(), {c[0], c[1], c[2], std::uint8_t(i ? 255 : 0)});
    }
    return true;
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    error = path + ": " + png.message;
    return false;
  }
  png.format = PNG_FORMAT_RGBA;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.pixels.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
    error = path + ": " + png.message;
    png_image_free(&png);
    return false;
  }
  error.clear();
  return true;
}

bool writergba(const std::string& path, const Rgba& image, std::string& error) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), 0, nullptr)) {
    error = path + ": " + png.message;
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int width = 0, height = 0;
  if (argc == 4) {
    char sep = 0;
    const int n = std::sscanf(argv[3], "%d%c%d", &width, &sep, &height);
    if (n == 1) height = width;
    if ((n != 1 && (n != 3 || sep != 'x')) || width <= 0 || height <= 0) width = height = 0;
  }
  if (width <= 0) {
    std::fprintf(stderr,
                 "usage: qvicon SOURCE.png OUT.png SIZE|WIDTHxHEIGHT\n"
                 "  writes a SIZE x SIZE (or WIDTH x HEIGHT) image: SOURCE scaled by the\n"
                 "  largest whole factor that fits, centred; colour 0 of an indexed SOURCE\n"
                 "  is transparent\n");
    return 2;
  }
  Rgba src;
  std::string error;
  if (!readsource(argv[1], src, error)) {
    std::fprintf(stderr, "qvicon: %s\n", error.c_str());
    return 1;
  }
  const int factor = std::min(width / src.width, height / src.height);
  if (factor < 1) {
    std::fprintf(stderr, "qvicon: %s: %d x %d does not fit in %d x %d; draw that size\n", argv[1],
                 src.width, src.height, width, height);
    return 1;
  }
  Rgba out;
  out.width = width;
  out.height = height;
  out.pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
  const int left = (width - src.width * factor) / 2, top = (height - src.height * factor) / 2;
  for (int y = 0; y < src.height * factor; ++y)
    for (int x = 0; x < src.width * factor; ++x)
      for (int c = 0; c < 4; ++c)
        out.pixels[((static_cast<std::size_t>(top + y) * width) + left + x) * 4 + c] =
            src.pixels[((static_cast<std::size_t>(y / factor) * src.width) + x / factor) * 4 + c];
  if (!writergba(argv[2], out, error)) {
    std::fprintf(stderr, "qvicon: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
