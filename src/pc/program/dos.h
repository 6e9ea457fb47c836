// What a real-mode DOS C runtime gives the program: port I/O, BIOS and DOS
// calls, interrupt vectors, far memory, conventional-memory allocation, the
// console and process exit. Every call here is an entry into the PC: pending
// interrupts are delivered and machine time moves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace dos {

// ---- Port I/O: 1 microsecond of machine time each, as on the ISA bus.
std::uint8_t inportb(std::uint16_t port);
void outportb(std::uint16_t port, std::uint8_t value);

// ---- Software interrupts (BIOS and DOS services).
struct Regs {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  // A far data pointer passed in ES:BX (the event-wait flag byte of int 15h).
  volatile std::uint8_t* esbx = nullptr;
  bool carry = false;

  std::uint8_t al() const { return static_cast<std::uint8_t>(ax & 0xFF); }
  std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
  std::uint8_t bl() const { return static_cast<std::uint8_t>(bx & 0xFF); }
  std::uint8_t bh() const { return static_cast<std::uint8_t>(bx >> 8); }
  void setax(std::uint8_t h, std::uint8_t l) { ax = static_cast<std::uint16_t>(h << 8 | l); }
};
// Calls interrupt n with the registers in r; the registers come back in r.
void int86(int n, Regs& r);

// ---- Interrupt vectors (DOS int 21h AH = 35h / 25h).
using Isr = void (*)();
Isr getvect(int n);
void setvect(int n, Isr handler);

// Halts the CPU until the next hardware interrupt has been delivered.
void halt();

// ---- Far memory.
// 16-bit word at seg:off of conventional memory (the BIOS data area lives at 0040h).
std::uint16_t peek(std::uint16_t seg, std::uint16_t off);
void poke(std::uint16_t seg, std::uint16_t off, std::uint16_t value);
// Host address of video memory at seg:off (segments A000h and B800h only).
std::uint8_t* mkfp(std::uint16_t seg, std::uint16_t off);

// ---- Conventional memory. Both return nullptr when the arena is exhausted
// and for a request of zero bytes. Nothing is ever given back.
void* malloc(std::size_t bytes);
void* calloc(std::size_t count, std::size_t size);

// ---- Console.
// Standard output. On the console every byte passes through the BIOS
// teletype; "\n" goes out as CR LF.
int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int putchar(int c);
// Formats into `to` (n bytes, the text cut to fit and ended with NUL) as
// printf would print; the length of the whole text. No entry: no machine time.
int snprintf(char* to, std::size_t n, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Next key byte without echo; an extended key reads as 0, then its scan code.
int getch();
// Non-zero when a key byte is waiting.
int kbhit();
// Text cursor, 1-based column and row.
void gotoxy(int column, int row);
// Sets text mode `mode` (3: 80 x 25 colour) unless the display is in it already.
void textmode(int mode);

// ---- Files: the runtime's own file services, which cost no machine time.
// Opens the regular file `name` for reading, in binary; a handle, or -1 when
// it is missing, cannot be read, is larger than 1 MiB, or is a pipe, device
// or folder (never waited on), or when 15 files are open already.
int open(const char* name);
// Up to n bytes of the file into `to`: the count read, 0 at its end, -1 for
// a handle that is not open.
int read(int handle, void* to, unsigned n);
// Closes the handle: 0, or -1 for a handle that is not open.
int close(int handle);
// The whole-file rewrite of `name` (a link followed to its file) with n
// bytes. `fill` is called once, while other saves of the file wait, with the
// bytes the file holds now (`got` of them, up to n; 0 for a new file), and
// leaves in `bytes` the n bytes to write. The file is replaced by a new one
// written beside it, so that a kill or a power cut leaves the old contents or
// the new, keeping its mode and owner; where its folder cannot be written, or
// the file has other names, it is rewritten in place. A read-only file, or
// one that is not a regular file, is left as it is. False, with the reason
// said to the user, when the file was not saved.
bool savefile(const char* name, std::size_t n,
              const std::function<void(std::uint8_t* bytes, std::size_t got)>& fill);

// Ends the process with `status`; standard output is flushed.
[[noreturn]] void exit(int status);

}  // namespace dos
