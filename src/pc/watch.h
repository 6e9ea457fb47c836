// A device that drives a word of conventional memory, such as a BIOS count
// in its data area, answers for it to a program polling that word.
#pragma once

#include <cstdint>

namespace emu {

class WordWatcher {
 public:
  virtual ~WordWatcher() = default;
  // The machine time at which a read of the word at `linear` can next answer
  // differently with no write in between (kNever: not before a write).
  virtual std::uint64_t next_change(std::uint32_t linear, std::uint64_t now) const = 0;
};

}  // namespace emu
