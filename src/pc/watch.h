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
  // On a live clock, where no answer has to fall on a given microsecond:
  // the program is polling the word again; when it is worth waking it. A
  // watcher that knows the program's habits may answer later than
  // next_change(), at the change the program is likely to act on.
  virtual std::uint64_t polled(std::uint32_t linear, std::uint64_t now) {
    return next_change(linear, now);
  }
  // The program wrote the word.
  virtual void written(std::uint32_t /*linear*/) {}
};

}  // namespace emu
