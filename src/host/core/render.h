// The screen as the monitor shows it: video memory through the DAC, in 8-bit RGB.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host.h"

namespace host {

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3
};

// A 6-bit DAC component as 8 bits.
constexpr std::uint8_t dac8(std::uint8_t c) {
  return static_cast<std::uint8_t>(((c & 63) * 255 + 31) / 63);
}

// Mode 13h as 320 x 200; text mode as 640 x 200 (80 x 25 cells of 8 x 8).
Image render(const emu::Screen& screen);

// The screen as the DAC indices the monitor shows, `w` by `h`: mode 13h's
// frame buffer itself, or text mode drawn into `text` (640 x 200).
constexpr int kTextWidth = 640, kTextHeight = 200;
const std::uint8_t* screen_indices(const emu::Screen& screen, std::vector<std::uint8_t>& text,
                                   int& w, int& h);

// Writes an RGB PNG; false (and `error` set) when the file cannot be written.
bool write_png(const std::string& path, const Image& image, std::string& error);

// Writes an RGB PNG as a new file only: `taken` when a file or link of that
// name exists (a link is never followed); `failed` (and `error` set, nothing
// left behind) when it cannot be written.
enum class NewPng { written, taken, failed };
NewPng write_png_new(const std::string& path, const Image& image, std::string& error);

}  // namespace host
