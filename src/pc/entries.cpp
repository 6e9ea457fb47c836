// The program's entries into the PC: each dos:: call forwarded to the machine it runs on.
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "dos.h"
#include "machine.h"

namespace dos {

namespace {
// Looked up afresh on each call, because Machine::run swaps the current machine and restores the
// previous one when it ends.
emu::Machine& pc() {
  return emu::Machine::current();
}
}  // namespace

std::uint8_t inportb(std::uint16_t port) {
  return pc().inportb(port);
}
void outportb(std::uint16_t port, std::uint8_t value) {
  pc().outportb(port, value);
}
void int86(int n, Regs& r) {
  pc().int86(n, r);
}
Isr getvect(int n) {
  return pc().getvect(n);
}
void setvect(int n, Isr handler) {
  pc().setvect(n, handler);
}
void halt() {
  pc().halt();
}
std::uint16_t peek(std::uint16_t seg, std::uint16_t off) {
  return pc().peek(seg, off);
}
void poke(std::uint16_t seg, std::uint16_t off, std::uint16_t value) {
  pc().poke(seg, off, value);
}
std::uint8_t* mkfp(std::uint16_t seg, std::uint16_t off) {
  return pc().mkfp(seg, off);
}
void* malloc(std::size_t bytes) {
  return pc().malloc(bytes, false);
}

void* calloc(std::size_t count, std::size_t size) {
  // Dividing first catches a product that would wrap and yield a block smaller than asked for. A
  // zero count or size ends as nullptr too, from the kernel's malloc.
  if (size != 0 && count > static_cast<std::size_t>(-1) / size) return nullptr;
  return pc().malloc(count * size, true);
}

int printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // The measuring pass uses up its argument list, so it gets a copy and the real pass keeps the
  // original.
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) {
    va_end(args);
    return n;
  }
  std::vector<char> text(static_cast<std::size_t>(n) + 1);
  std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  // Counting to n lets a zero byte printed by %c through. Each character enters the machine
  // separately, so an interrupt may run between two of them.
  for (int i = 0; i < n; ++i) pc().put_stdout(static_cast<std::uint8_t>(text[i]));
  return n;
}

int snprintf(char* to, std::size_t n, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The result is the full length wanted, so n or more means the text was cut.
  const int got = std::vsnprintf(to, n, format, args);
  va_end(args);
  return got;
}

int putchar(int c) {
  pc().put_stdout(static_cast<std::uint8_t>(c));
  return c & 0xFF;
}

int getch() {
  return pc().getch();
}
int kbhit() {
  return pc().kbhit();
}
void gotoxy(int column, int row) {
  pc().gotoxy(column, row);
}
void textmode(int mode) {
  pc().textmode(mode);
}

void exit(int status) {
  // Unwinds the program's stack to Machine::run, which keeps the low 8 bits: 256 ends as 0.
  throw emu::ProcessExit{status};
}

}  // namespace dos
