// What the display showed at its latest retrace or mode set, copied out of
// the PC for the event thread to draw.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "host.h"

namespace host {

struct Frame {
  emu::VideoMode mode = emu::VideoMode::text80x25;
  std::array<std::uint8_t, 64000> vram{};
  std::array<std::uint8_t, 4000> text{};
  std::array<std::uint8_t, 768> dac{};
  const std::uint8_t* font = nullptr;
  int cursor_col = 0, cursor_row = 0;
  bool own_keyboard = false;
  // The machine time of the retrace that showed it (kNever: a mode set's
  // picture, no retrace yet).
  std::uint64_t retrace_us = emu::kNever;

  emu::Screen screen() const {
    emu::Screen s;
    s.mode = mode;
    s.vram = vram.data();
    s.text = text.data();
    s.dac = dac.data();
    s.font = font;
    s.cursor_col = cursor_col;
    s.cursor_row = cursor_row;
    s.own_keyboard = own_keyboard;
    return s;
  }

  // Copies what `s` shows; true when the picture changed.
  bool take(const emu::Screen& s) {
    bool changed = s.mode != mode || s.font != font;
    changed |= update(dac, s.dac);
    if (s.mode == emu::VideoMode::vga320x200) {
      changed |= update(vram, s.vram);
    } else {
      changed |= update(text, s.text);
    }
    mode = s.mode;
    font = s.font;
    cursor_col = s.cursor_col;
    cursor_row = s.cursor_row;
    changed |= s.own_keyboard != own_keyboard;
    own_keyboard = s.own_keyboard;
    return changed;
  }

 private:
  template <std::size_t N>
  static bool update(std::array<std::uint8_t, N>& dst, const std::uint8_t* src) {
    if (!src || std::memcmp(dst.data(), src, N) == 0) return false;
    std::memcpy(dst.data(), src, N);
    return true;
  }
};

}  // namespace host
