/*
 * Serves the program's memory, console and key requests. Blocks are charged against a fixed arena
 * and stay owned here, so their pointers last as long as the kernel. Output goes to the host when
 * redirected, otherwise to the screen.
 */
#include "dos_kernel.h"

#include <cstring>
#include <string_view>

namespace emu {

namespace {
constexpr std::size_t kParagraph = 16;
constexpr std::uint8_t kFreshMemory = 0xCC;  // what an uncleared block holds
}  // namespace

void* DosKernel::malloc(std::size_t bytes, bool zero) {
  if (bytes == 0) return nullptr;
  // DOS hands out paragraphs, each block behind a one-paragraph header.
  const std::size_t cost = kParagraph + ((bytes + kParagraph - 1) & ~(kParagraph - 1));
  // 17 bytes cost 16 + 32 = 48. Testing bytes first stops a huge size whose rounding would wrap to
  // a small cost.
  if (bytes > arena_bytes_ || arena_used_ + cost > arena_bytes_) return nullptr;
  arena_used_ += cost;
  auto block = std::make_unique<std::uint8_t[]>(bytes);
  if (!zero) std::memset(block.get(), kFreshMemory, bytes);
  allocations_.push_back(std::move(block));
  return allocations_.back().get();
}

void DosKernel::put_stdout(std::uint8_t ch) {
  const std::string_view byte(reinterpret_cast<const char*>(&ch), 1);
  if (!stdout_console_) {
    host_.stdout_out(byte);
    return;
  }
  if (vga_.mode() == VideoMode::text80x25) host_.console_out(byte);
  if (ch == '\n') vga_.teletype('\r');
  vga_.teletype(ch);
}

int DosKernel::getch() {
  if (getch_pending_ >= 0) {
    const int v = getch_pending_;
    getch_pending_ = -1;
    return v;
  }
  const BiosKeyboard::Key k = keyboard_.take();
  // Character 0 marks an extended key: this call returns 0 and the next one the scan code, without
  // taking another key.
  if (k.ch == 0) getch_pending_ = k.scan;
  return k.ch;
}

bool DosKernel::key_waiting() const {
  return getch_pending_ >= 0 || !keyboard_.empty();
}

void DosKernel::gotoxy(int column, int row) {
  if (column < 1 || row < 1 || column > vga_.columns() || row > 25) return;
  vga_.cursor_col = column - 1;
  vga_.cursor_row = row - 1;
}

void DosKernel::textmode(int mode) {
  // In text mode already, the call changes nothing.
  if (mode == 3 && vga_.mode() != VideoMode::text80x25) board_.set_mode(VideoMode::text80x25);
}

}  // namespace emu
