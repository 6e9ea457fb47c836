// DOS and its C runtime on this PC: the conventional-memory arena, standard
// output through the console, and the console's key reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace emu {

class Machine;

class DosKernel {
 public:
  DosKernel(Machine& pc, std::size_t memory_kb) : pc_(pc), arena_bytes_(memory_kb * 1024) {}

  // A block of `bytes` (nullptr for none or when the arena cannot hold it).
  void* malloc(std::size_t bytes, bool zero);
  std::size_t arena_used() const { return arena_used_; }
  std::size_t arena_allocations() const { return allocations_.size(); }

  void put_stdout(std::uint8_t ch);
  int getch();
  bool key_waiting() const;
  void gotoxy(int column, int row);
  void textmode(int mode);

 private:
  Machine& pc_;
  std::size_t arena_bytes_;
  std::size_t arena_used_ = 0;
  std::vector<std::unique_ptr<std::uint8_t[]>> allocations_;
  int getch_pending_ = -1;  // second byte of an extended key
};

}  // namespace emu
