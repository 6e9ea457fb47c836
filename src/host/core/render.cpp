/*
 * Turns the emulated screen into DAC indices, those into RGB, and the RGB into a PNG built wholly
 * in memory. screen_indices() chooses where the indices come from, render() maps them through the
 * DAC, and both PNG writers share one encoder. Because encoding ends before the store is called,
 * running out of memory there never touches the file on disk. The two writers differ only in
 * asking the store to replace the file or to create it.
 */
#include "core/render.h"

#include <png.h>

#include <array>
#include <cstring>
#include <optional>

#include "core/store.h"

namespace host {

namespace {

// The attribute controller's default map from the 16 text colours to DAC entries.
constexpr std::uint8_t kTextDac[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

// `out` must hold kTextWidth * kTextHeight bytes, and every one is written. Attribute 0x1E gives
// foreground 14, DAC entry 62, on background 1, DAC entry 1; bit 7 is masked off and has no
// effect.
void text_indices(const emu::Screen& s, std::uint8_t* out) {
  for (int row = 0; row < 25; ++row) {
    for (int col = 0; col < 80; ++col) {
      const std::uint8_t ch = s.text[2 * (row * 80 + col)];
      const std::uint8_t attr = s.text[2 * (row * 80 + col) + 1];
      const std::uint8_t fg = kTextDac[attr & 15], bg = kTextDac[(attr >> 4) & 7];
      for (int r = 0; r < 8; ++r) {
        // The font starts at code 32 with 8 bytes a glyph, so 'A' (65) begins at byte 264. Codes
        // outside 32..127 would index past it and are drawn as plain background.
        const std::uint8_t bits = (ch >= 32 && ch <= 127) ? s.font[(ch - 32) * 8 + r] : 0;
        std::uint8_t* p = out + (row * 8 + r) * kTextWidth + col * 8;
        for (int c = 0; c < 8; ++c) p[c] = (bits & (0x80 >> c)) ? fg : bg;
      }
    }
  }
}

}  // namespace

// The result borrows its memory, either the screen's or that of `text`, so it must not outlive
// them. In mode 13h `text` is left as it was.
const std::uint8_t* screen_indices(const emu::Screen& s, std::vector<std::uint8_t>& text, int& w,
                                   int& h) {
  if (s.mode == emu::VideoMode::vga320x200) {
    w = 320;
    h = 200;
    return s.vram;
  }
  w = kTextWidth;
  h = kTextHeight;
  text.resize(static_cast<std::size_t>(kTextWidth) * kTextHeight);
  text_indices(s, text.data());
  return text.data();
}

Image render(const emu::Screen& s) {
  Image img;
  std::vector<std::uint8_t> text;
  const std::uint8_t* index = screen_indices(s, text, img.width, img.height);
  // Each DAC entry once, then a lookup a pixel.
  std::array<std::array<std::uint8_t, 3>, 256> rgb;
  for (int i = 0; i < 256; ++i)
    for (int k = 0; k < 3; ++k) rgb[i][k] = dac8(s.dac[3 * i + k]);
  const std::size_t n = static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height);
  img.rgb.resize(n * 3);
  for (std::size_t i = 0; i < n; ++i) std::memcpy(&img.rgb[3 * i], rgb[index[i]].data(), 3);
  return img;
}

namespace {

void append_bytes(png_structp png, png_bytep data, png_size_t n) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}

// The PNG file of `image`; false only when memory runs out.
bool png_bytes(const Image& image, std::string& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  // libpng reports an error by jumping back here, so this is the one place that frees both structs
  // after a failure.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, append_bytes, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    // Rows lie packed at 3 bytes a pixel with no padding, so row y starts at byte 3 * y * width.
    png_write_row(png, &image.rgb[3 * static_cast<std::size_t>(y) * image.width]);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool write_png(const std::string& path, const Image& image, std::string& error) {
  std::string bytes;
  if (!png_bytes(image, bytes)) {
    error = "cannot write " + path + ": out of memory";
    return false;
  }
  return store::replace_file(
      path, [&](const std::optional<std::string>&) { return std::optional<std::string>(bytes); },
      error);
}

NewPng write_png_new(const std::string& path, const Image& image, std::string& error) {
  std::string bytes;
  if (!png_bytes(image, bytes)) {
    error = "cannot write " + path + ": out of memory";
    return NewPng::failed;
  }
  bool taken = false;
  // `taken` tells the two failures apart: if the store leaves it false, the name was free and
  // something else went wrong.
  if (store::create_file(path, bytes, error, &taken)) return NewPng::written;
  return taken ? NewPng::taken : NewPng::failed;
}

}  // namespace host
