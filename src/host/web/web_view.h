// The picture on the page: the screen through the DAC as RGBA, handed to the
// page's canvas when it changed, with the border in DAC entry 0.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "host.h"

namespace host {

class WebView {
 public:
  // Hands the screen to the page when it differs from the last one handed;
  // true when it did.
  bool show(const emu::Screen& screen);
  // Whether show() would hand the page anything for this screen.
  bool differs(const emu::Screen& screen);
  // Hands the last screen again (after the page changed its layout).
  void repeat();

 private:
  void make_colours();
  void convert(int y0, int y1);  // rows y0..y1-1 of the indices into RGBA
  void present(int y0, int y1);  // rows y0..y1-1 changed

  std::vector<std::uint8_t> text_;     // text mode drawn as DAC indices
  std::vector<std::uint8_t> indices_;  // what was last handed
  std::array<std::uint8_t, 768> dac_{};
  std::array<std::uint32_t, 256> colour_{};  // the DAC as RGBA
  std::vector<std::uint32_t> rgba_;          // the indices_ through colour_
  int width_ = 0, height_ = 0;
};

}  // namespace host
