/*
 * Keeps a memory budget, writes standard output and serves the console's key reads. Blocks stay in
 * allocations_ until the kernel goes, so the used count only rises. Keys come from the BIOS
 * keyboard's buffer, with one byte held back here between reads.
 */
#include "dos_kernel.h"

#include <cstring>
#include <string_view>

#include "machine.h"

namespace emu {

namespace {
constexpr std::size_t kParagraph = 16;
constexpr std::uint8_t kFreshMemory = 0xCC;  // what an uncleared block holds
}  // namespace

void* DosKernel::malloc(std::size_t bytes, bool zero) {
  if (bytes == 0) return nullptr;
  // DOS hands out paragraphs, each block behind a one-paragraph header.
  const std::size_t cost = kParagraph + ((bytes + kParagraph - 1) & ~(kParagraph - 1));
  // The size is tested alone first, as rounding up a huge one could wrap. A block of 20 bytes
  // costs 16 + 32 = 48.
  if (bytes > arena_bytes_ || arena_used_ + cost > arena_bytes_) return nullptr;
  arena_used_ += cost;
  auto block = std::make_unique<std::uint8_t[]>(bytes);
  if (!zero) std::memset(block.get(), kFreshMemory, bytes);
  allocations_.push_back(std::move(block));
  return allocations_.back().get();
}

void DosKernel::put_stdout(std::uint8_t ch) {
  const std::string_view byte(reinterpret_cast<const char*>(&ch), 1);
  if (!pc_.settings().stdout_console) {
    pc_.host().stdout_out(byte);
    return;
  }
  Vga& vga = pc_.vga();
  if (vga.mode() == VideoMode::text80x25) pc_.host().console_out(byte);
  // The screen gets a carriage return before the line feed; the host gets the bare byte.
  if (ch == '\n') vga.teletype('\r');
  vga.teletype(ch);
}

int DosKernel::getch() {
  if (getch_pending_ >= 0) {
    const int v = getch_pending_;
    getch_pending_ = -1;
    return v;
  }
  const BiosKeyboard::Key k = pc_.bios_keyboard().take();
  // A key without a character takes two reads: F1 returns 0, then 3Bh.
  if (k.ch == 0) getch_pending_ = k.scan;
  return k.ch;
}

bool DosKernel::key_waiting() const {
  return getch_pending_ >= 0 || !pc_.bios_keyboard().empty();
}

void DosKernel::gotoxy(int column, int row) {
  Vga& vga = pc_.vga();
  if (column < 1 || row < 1 || column > vga.columns() || row > 25) return;
  vga.cursor_col = column - 1;
  vga.cursor_row = row - 1;
}

void DosKernel::textmode(int mode) {
  if (mode == 3 && pc_.vga().mode() != VideoMode::text80x25) pc_.set_mode(VideoMode::text80x25);
}

}  // namespace emu
