/*
 * Turns an emulated screen into a 24-bit RGB image and writes such an image out as a PNG. render
 * sizes the image by the video mode, then passes each pixel through put, which looks its index up
 * in the screen's DAC. write_png works from the finished Image alone and reports failure by
 * returning false with a message in error.
 */
#include "host/render.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace host {

namespace {

// The attribute controller's default map from the 16 text colours to DAC entries.
constexpr std::uint8_t kTextDac[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

void put(Image& img, int x, int y, const std::uint8_t* dac, std::uint8_t index) {
  // Nothing here checks bounds, so rgb must already be sized and x and y must lie inside the
  // image.
  std::uint8_t* p = &img.rgb[3 * (static_cast<std::size_t>(y) * img.width + x)];
  for (int i = 0; i < 3; ++i) p[i] = dac8(dac[3 * index + i]);
}

}  // namespace

Image render(const emu::Screen& s) {
  Image img;
  if (s.mode == emu::VideoMode::vga320x200) {
    img.width = 320;
    img.height = 200;
    img.rgb.resize(320 * 200 * 3);
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) put(img, x, y, s.dac, s.vram[y * 320 + x]);
    }
    return img;
  }
  img.width = 640;
  img.height = 200;
  img.rgb.resize(640 * 200 * 3);
  for (int row = 0; row < 25; ++row) {
    for (int col = 0; col < 80; ++col) {
      const std::uint8_t ch = s.text[2 * (row * 80 + col)];
      const std::uint8_t attr = s.text[2 * (row * 80 + col) + 1];
      // Bits 4 to 6 pick the background and bit 7 plays no part: attribute 0x9E gives foreground
      // 14, DAC entry 62, on background 1, DAC entry 1.
      const std::uint8_t fg = kTextDac[attr & 15], bg = kTextDac[(attr >> 4) & 7];
      for (int r = 0; r < 8; ++r) {
        // The font starts at character 32 with eight bytes a glyph, so 'A' (65) begins at byte
        // 264; codes outside 32 to 127 draw as plain background.
        const std::uint8_t bits = (ch >= 32 && ch <= 127) ? s.font[(ch - 32) * 8 + r] : 0;
        for (int c = 0; c < 8; ++c) {
          put(img, col * 8 + c, row * 8 + r, s.dac, (bits & (0x80 >> c)) ? fg : bg);
        }
      }
    }
  }
  return img;
}

bool write_png(const std::string& path, const Image& image, std::string& error) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"),
                                                       &std::fclose);
  if (!file) {
    error = "cannot write " + path;
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    error = "out of memory writing " + path;
    return false;
  }
  // libpng reports an error by jumping back here, so a failure in a call below still frees both
  // structs, and file closes itself on return.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    error = "cannot write " + path;
    return false;
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    png_write_row(png, &image.rgb[3 * static_cast<std::size_t>(y) * image.width]);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may fail to be written only now, so success waits for the flush.
  if (std::fflush(file.get()) != 0) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace host
