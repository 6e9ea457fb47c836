// What the display showed at its latest retrace or mode set, copied out of
// the PC for the event thread to draw. The bridge keeps one copy, brought up
// to date part by part by the PC with what changed noted; the event
// thread's own copy follows it by copying only those parts.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <cstring>

#include "host.h"

namespace host {

constexpr int kFrameRows = 200;      // mode 13h
constexpr int kFrameRowBytes = 320;  // bytes of video memory a row

struct Frame {
  emu::VideoMode mode = emu::VideoMode::text80x25;
  std::array<std::uint8_t, kFrameRows * kFrameRowBytes> vram{};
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
};

// The parts of a frame that changed since a copy of it was last brought up
// to date; everything until the first time.
struct FrameChanges {
  bool all = true;
  std::bitset<kFrameRows> rows;  // of vram
  bool text = false, dac = false;
};

// Brings `f` up to what `s` shows (video memory only in mode 13h, text only
// in text mode, as drawn), adding to `c` what changed; true when the picture
// changed (the cursor alone does not change it).
inline bool take_screen(Frame& f, const emu::Screen& s, FrameChanges& c) {
  bool changed = s.mode != f.mode || s.font != f.font;
  if (s.dac && std::memcmp(f.dac.data(), s.dac, f.dac.size()) != 0) {
    std::memcpy(f.dac.data(), s.dac, f.dac.size());
    c.dac = changed = true;
  }
  if (s.mode == emu::VideoMode::vga320x200) {
    if (s.vram) {
      for (int y = 0; y < kFrameRows; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * kFrameRowBytes;
        if (std::memcmp(f.vram.data() + at, s.vram + at, kFrameRowBytes) == 0) continue;
        std::memcpy(f.vram.data() + at, s.vram + at, kFrameRowBytes);
        c.rows.set(static_cast<std::size_t>(y));
        changed = true;
      }
    }
  } else if (s.text && std::memcmp(f.text.data(), s.text, f.text.size()) != 0) {
    std::memcpy(f.text.data(), s.text, f.text.size());
    c.text = changed = true;
  }
  f.mode = s.mode;
  f.font = s.font;
  f.cursor_col = s.cursor_col;
  f.cursor_row = s.cursor_row;
  changed |= s.own_keyboard != f.own_keyboard;
  f.own_keyboard = s.own_keyboard;
  return changed;
}

// Brings `out`, a copy of `f` as it stood when `c` was last cleared, up to
// `f`, copying only what `c` marks; clears `c`.
inline void copy_changes(const Frame& f, Frame& out, FrameChanges& c) {
  if (c.all) {
    out = f;
  } else {
    if (c.rows.any()) {
      for (int y = 0; y < kFrameRows; ++y) {
        if (!c.rows.test(static_cast<std::size_t>(y))) continue;
        const std::size_t at = static_cast<std::size_t>(y) * kFrameRowBytes;
        std::memcpy(out.vram.data() + at, f.vram.data() + at, kFrameRowBytes);
      }
    }
    if (c.text) out.text = f.text;
    if (c.dac) out.dac = f.dac;
    out.mode = f.mode;
    out.font = f.font;
    out.cursor_col = f.cursor_col;
    out.cursor_row = f.cursor_row;
    out.own_keyboard = f.own_keyboard;
    out.retrace_us = f.retrace_us;
  }
  c = FrameChanges{};
  c.all = false;
}

}  // namespace host
