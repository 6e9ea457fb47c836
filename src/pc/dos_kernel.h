// DOS and its C runtime on this PC: the conventional-memory arena, standard
// output through the console, and the console's key reads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bios_keyboard.h"
#include "board.h"
#include "host.h"
#include "vga.h"

namespace emu {

class DosKernel {
 public:
  // `stdout_console`: standard output is the console, not redirected.
  DosKernel(Board& board, Host& host, Vga& vga, BiosKeyboard& keyboard, std::size_t memory_kb,
            bool stdout_console)
      : board_(board),
        host_(host),
        vga_(vga),
        keyboard_(keyboard),
        arena_bytes_(memory_kb * 1024),
        stdout_console_(stdout_console) {}

  // A block of `bytes` (nullptr for none or when the arena cannot hold it).
  void* malloc(std::size_t bytes, bool zero);
  std::size_t arena_used() const { return arena_used_; }
  std::size_t arena_allocations() const { return allocations_.size(); }

  void put_stdout(std::uint8_t ch);
  int getch();
  bool key_waiting() const;
  void gotoxy(int column, int row);
  void textmode(int mode);

  // File handles onto whole files the host reads (dos::open and the rest).
  int open(const char* name);
  int read(int handle, void* to, unsigned n);
  int close(int handle);
  bool savefile(const char* name, std::size_t n,
                const std::function<void(std::uint8_t* bytes, std::size_t got)>& fill);

  // The largest file a handle opens onto.
  static constexpr std::size_t kFileCap = 1u << 20;

 private:
  struct OpenFile {
    bool open = false;
    std::string bytes;
    std::size_t at = 0;
  };
  // Handles 0 to 4 are the standard devices, as on DOS; 15 files may be open.
  static constexpr int kFirstHandle = 5;
  OpenFile* file(int handle);

  Board& board_;
  Host& host_;
  Vga& vga_;
  BiosKeyboard& keyboard_;
  std::size_t arena_bytes_;
  bool stdout_console_;
  std::size_t arena_used_ = 0;
  std::vector<std::unique_ptr<std::uint8_t[]>> allocations_;
  int getch_pending_ = -1;  // second byte of an extended key
  std::array<OpenFile, 15> files_{};
};

}  // namespace emu
