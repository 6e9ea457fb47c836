// The BIOS keyboard: its own interrupt 9 handler, which reads each scan code
// from the 8042, keeps the shift states and puts (character, scan code) pairs
// into a 16-key buffer, and int 16h, which hands them out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "board.h"
#include "dos.h"
#include "host.h"
#include "kbc.h"

namespace emu {

class BiosKeyboard {
 public:
  static constexpr std::size_t kBufferKeys = 16;
  struct Key {
    std::uint8_t ch, scan;
  };

  BiosKeyboard(Board& board, Kbc& kbc, Host& host) : board_(board), kbc_(kbc), host_(host) {}

  // Interrupt 9, as the BIOS handles it.
  void int9();
  // int 16h AH = 00h (wait for a key) and 01h (look at the next one).
  void int16(dos::Regs& r);
  // The next key, waited for (halting) while the buffer is empty.
  Key take();
  bool empty() const { return buffer_.empty(); }
  std::size_t buffered() const { return buffer_.size(); }
  // When the buffer can next fill: the host's next key (kNever when it
  // cannot tell, as a live host cannot: a live wait then lasts until one comes).
  std::uint64_t next_change() const;

 private:
  void translate(std::uint8_t code, std::uint8_t host_ch);
  bool modifier(std::uint8_t make, bool brk, bool ext);

  Board& board_;
  Kbc& kbc_;
  Host& host_;
  std::deque<Key> buffer_;
  bool shift_l_ = false, shift_r_ = false, ctrl_ = false, alt_ = false;
  bool caps_ = false, num_ = false;
  std::uint8_t prev_code_ = 0;  // the previous code (E0h / E1h prefixes)
  int pause_left_ = 0;          // codes of the Pause sequence still to swallow
};

}  // namespace emu
