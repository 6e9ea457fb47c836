// The VGA: video memory, the DAC, the retrace status and the BIOS teletype.
#include <algorithm>
#include <cstring>

#include "font8x8.h"
#include "machine.h"

namespace emu {

namespace {

constexpr std::uint32_t kVramLinear = 0xA0000;
constexpr std::uint32_t kTextLinear = 0xB8000;
constexpr int kTextCols = 80, kTextRows = 25;
constexpr int kGfxCols = 40, kGfxRows = 25;

std::array<std::uint8_t, 768> make_vga_palette() {
  std::array<std::uint8_t, 768> p{};
  auto set = [&p](int i, int r, int g, int b) {
    p[3 * i] = static_cast<std::uint8_t>(r);
    p[3 * i + 1] = static_cast<std::uint8_t>(g);
    p[3 * i + 2] = static_cast<std::uint8_t>(b);
  };
  // 0..15: the sixteen text colours.
  constexpr int ega[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                              {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                              {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                              {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  for (int i = 0; i < 16; ++i) set(i, ega[i][0], ega[i][1], ega[i][2]);
  // 16..31: a grey ramp from black to white.
  constexpr int grey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; ++i) set(16 + i, grey[i], grey[i], grey[i]);
  // 32..247: a hue circle of 24 steps at three saturations and three intensities.
  constexpr int levels[9][5] = {{0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
                                {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
                                {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  // Each hue as (r, g, b) level indices into one of the rows above.
  constexpr int hues[24][3] = {{0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3},
                               {4, 0, 2}, {4, 0, 1}, {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0},
                               {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0}, {0, 4, 0}, {0, 4, 1},
                               {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
  int index = 32;
  for (const auto& row : levels) {
    for (const auto& h : hues) set(index++, row[h[0]], row[h[1]], row[h[2]]);
  }
  // 248..255 stay black.
  return p;
}

std::array<std::uint8_t, 768> make_text_palette() {
  // Text mode: the 64 colours of the attribute controller's 6-bit space in
  // DAC entries 0..63 (bits 5..0 = r'g'b'RGB), the rest black.
  std::array<std::uint8_t, 768> p{};
  for (int i = 0; i < 64; ++i) {
    auto level = [i](int hi, int lo) {
      return static_cast<std::uint8_t>(((i >> hi) & 1) * 42 + ((i >> lo) & 1) * 21);
    };
    p[3 * i] = level(2, 5);
    p[3 * i + 1] = level(1, 4);
    p[3 * i + 2] = level(0, 3);
  }
  return p;
}

}  // namespace

const std::array<std::uint8_t, 768>& default_palette_vga() {
  static const auto p = make_vga_palette();
  return p;
}

const std::array<std::uint8_t, 768>& default_palette_text() {
  static const auto p = make_text_palette();
  return p;
}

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
      text_[2 * i + 1] = 0x07;
    }
    dac_ = default_palette_text();
  }
  cursor_col = cursor_row = 0;
  write_index_ = write_step_ = read_index_ = read_step_ = 0;
}

std::uint64_t Vga::next_edge(std::uint64_t now) {
  const std::uint64_t base = now - now % kFrameUs;
  const std::uint64_t end = base + kRetraceUs;
  return now < end ? end : base + kFrameUs;
}

void Vga::write_port(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case 0x3C7:
      read_index_ = value;
      read_step_ = 0;
      break;
    case 0x3C8:
      write_index_ = value;
      write_step_ = 0;
      break;
    case 0x3C9:
      pending_[write_step_++] = value & 63;
      if (write_step_ == 3) {
        std::copy(pending_.begin(), pending_.end(), dac_.begin() + 3 * write_index_);
        ++write_index_;
        write_step_ = 0;
      }
      break;
    default:
      break;
  }
}

std::uint8_t Vga::read_port(std::uint16_t port, std::uint64_t now) {
  switch (port) {
    case 0x3C9: {
      const std::uint8_t v = dac_[3 * read_index_ + read_step_++];
      if (read_step_ == 3) {
        ++read_index_;
        read_step_ = 0;
      }
      return v;
    }
    case 0x3C8:
      return write_index_;
    case 0x3DA:
      // Bit 3: vertical retrace; bit 0: display disabled (blanking), high with it.
      return in_retrace(now) ? 0x09 : 0x00;
    default:
      return 0xFF;
  }
}

void Vga::scroll() {
  if (mode_ == VideoMode::vga320x200) {
    std::memmove(vram_, vram_ + 320 * 8, 320 * 8 * (kGfxRows - 1));
    std::memset(vram_ + 320 * 8 * (kGfxRows - 1), 0, 320 * 8);
  } else {
    std::memmove(text_, text_ + 2 * kTextCols, 2 * kTextCols * (kTextRows - 1));
    for (int i = 0; i < kTextCols; ++i) {
      text_[2 * (kTextCols * (kTextRows - 1) + i)] = ' ';
      text_[2 * (kTextCols * (kTextRows - 1) + i) + 1] = 0x07;
    }
  }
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
    const bool printable = ch >= 32 && ch <= 127;
    for (int r = 0; r < 8; ++r) {
      const std::uint8_t bits = printable ? kFont8x8[ch - 32][r] : 0;
      for (int c = 0; c < 8; ++c) cell[r * 320 + c] = (bits & (0x80 >> c)) ? 7 : 0;
    }
  } else if (on_screen) {
    text_[2 * (cursor_row * kTextCols + cursor_col)] = ch;
  }
  if (++cursor_col >= cols) {
    cursor_col = 0;
    if (++cursor_row >= nrows) scroll();
  }
}

}  // namespace emu
