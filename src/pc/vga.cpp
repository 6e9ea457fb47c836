// The VGA: video memory, the DAC, the retrace status and the BIOS teletype.
#include "vga.h"

#include <algorithm>
#include <cstring>

#include "font8x8.h"

namespace emu {

namespace {

constexpr std::uint32_t kVramLinear = 0xA0000;
constexpr std::uint32_t kTextLinear = 0xB8000;
constexpr int kTextCols = 80, kTextRows = 25;
constexpr int kGfxCols = 40, kGfxRows = 25;
constexpr std::uint8_t kTextAttribute = 0x07;  // light grey on black

}  // namespace

Vga::Vga(std::uint8_t* memory) : vram_(memory + kVramLinear), text_(memory + kTextLinear) {
  set_mode(VideoMode::text80x25);
}

void Vga::set_mode(VideoMode mode) {
  mode_ = mode;
  if (mode == VideoMode::vga320x200) {
    std::memset(vram_, 0, 0x10000);
    dac_ = default_palette_vga();
  } else {
    for (int i = 0; i < kTextCols * kTextRows; ++i) {
      text_[2 * i] = ' ';
      text_[2 * i + 1] = kTextAttribute;
    }
    dac_ = default_palette_text();
  }
  cursor_col = cursor_row = 0;
  // Drops a half-finished DAC triple, so the next data byte counts as red again.
  write_index_ = write_step_ = read_index_ = read_step_ = 0;
}

// The result is strictly later than now: 500 gives 1000, the end of the retrace, while 1000 itself
// gives 14286, the start of the next frame.
std::uint64_t Vga::next_edge(std::uint64_t now) {
  const std::uint64_t base = now - now % kFrameUs;
  const std::uint64_t end = base + kRetraceUs;
  return now < end ? end : base + kFrameUs;
}

void Vga::attach(Bus& bus) {
  bus.map(kDacReadIndex, kDacData, *this);
  bus.map(kInputStatus1, kInputStatus1, *this);
}

Screen Vga::screen() const {
  Screen s;
  s.mode = mode_;
  s.vram = vram_;
  s.text = text_;
  s.dac = dac_.data();
  s.font = kFont8x8[0].data();
  s.cursor_col = cursor_col;
  s.cursor_row = cursor_row;
  return s;
}

int Vga::columns() const {
  return mode_ == VideoMode::vga320x200 ? kGfxCols : kTextCols;
}

void Vga::write(std::uint16_t port, std::uint8_t value, std::uint64_t) {
  switch (port) {
    case kDacReadIndex:
      read_index_ = value;
      read_step_ = 0;
      break;
    case kDacWriteIndex:
      write_index_ = value;
      write_step_ = 0;
      break;
    case kDacData:
      // Bytes collect in pending_ and reach the DAC only with the third, so a reader never sees a
      // half-changed colour. Index 5 fills bytes 15..17.
      pending_[write_step_++] = value & 63;
      if (write_step_ == 3) {
        std::copy(pending_.begin(), pending_.end(), dac_.begin() + 3 * write_index_);
        // The 8-bit index wraps from 255 to 0, which keeps 3 * index + 2 within the 768 bytes.
        ++write_index_;
        write_step_ = 0;
      }
      break;
    default:
      break;
  }
}

std::uint8_t Vga::read(std::uint16_t port, std::uint64_t now) {
  switch (port) {
    case kDacData: {
      // Reading moves the read position on, so a data read has a side effect. Index and step are
      // separate from the write side, and reads and writes can interleave.
      const std::uint8_t v = dac_[3 * read_index_ + read_step_++];
      if (read_step_ == 3) {
        ++read_index_;
        read_step_ = 0;
      }
      return v;
    }
    case kDacWriteIndex:
      return write_index_;
    case kInputStatus1:
      // Both bits rise and fall together; horizontal blanking is not modelled.
      return in_retrace(now) ? static_cast<std::uint8_t>(kVerticalRetrace | kDisplayDisabled) : 0;
    default:
      return Bus::kOpenBus;
  }
}

std::uint64_t Vga::next_change(std::uint16_t port, std::uint64_t now) const {
  return port == kInputStatus1 ? next_edge(now) : kNever;
}

void Vga::scroll() {
  if (mode_ == VideoMode::vga320x200) {
    // Source and destination overlap, hence memmove. One text row is 8 lines of 320 pixels, 2,560
    // bytes.
    std::memmove(vram_, vram_ + 320 * 8, 320 * 8 * (kGfxRows - 1));
    std::memset(vram_ + 320 * 8 * (kGfxRows - 1), 0, 320 * 8);
  } else {
    std::memmove(text_, text_ + 2 * kTextCols, 2 * kTextCols * (kTextRows - 1));
    for (int i = 0; i < kTextCols; ++i) {
      text_[2 * (kTextCols * (kTextRows - 1) + i)] = ' ';
      text_[2 * (kTextCols * (kTextRows - 1) + i) + 1] = kTextAttribute;
    }
  }
  // Puts a cursor that has run past the bottom back on the last row, which was just blanked.
  cursor_row = (mode_ == VideoMode::vga320x200 ? kGfxRows : kTextRows) - 1;
}

void Vga::teletype(std::uint8_t ch) {
  const bool gfx = mode_ == VideoMode::vga320x200;
  const int cols = gfx ? kGfxCols : kTextCols;
  const int nrows = gfx ? kGfxRows : kTextRows;
  switch (ch) {
    case '\r':
      cursor_col = 0;
      return;
    case '\n':
      // A line feed keeps the column; only a carriage return resets it.
      if (++cursor_row >= nrows) scroll();
      return;
    case '\b':
      if (cursor_col > 0) --cursor_col;
      return;
    case 7:
      return;
    default:
      break;
  }
  // A cursor set outside the screen draws nothing: the cell would lie off
  // the visible page, or for rows past 153 in mode 13h past video memory.
  const bool on_screen =
      cursor_row >= 0 && cursor_row < nrows && cursor_col >= 0 && cursor_col < cols;
  if (on_screen && gfx) {
    std::uint8_t* cell = vram_ + cursor_row * 8 * 320 + cursor_col * 8;
    // The font table starts at the space. Other codes still clear their cell to colour 0.
    const bool printable = ch >= 32 && ch <= 127;
    for (int r = 0; r < 8; ++r) {
      const std::uint8_t bits = printable ? kFont8x8[ch - 32][r] : 0;
      // Bit 7 of a font row is the leftmost pixel.
      for (int c = 0; c < 8; ++c) cell[r * 320 + c] = (bits & (0x80 >> c)) ? 7 : 0;
    }
  } else if (on_screen) {
    // Only the character byte changes; the cell keeps the attribute it had.
    text_[2 * (cursor_row * kTextCols + cursor_col)] = ch;
  }
  // The cursor moves on even when nothing was drawn, so one set off the screen comes back by
  // wrapping or scrolling.
  if (++cursor_col >= cols) {
    cursor_col = 0;
    if (++cursor_row >= nrows) scroll();
  }
}

}  // namespace emu
