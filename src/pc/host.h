// The one interface through which the PC reaches the outside world. A host
// implements it; the PC never calls anything else outside src/pc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

namespace emu {

constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

// One scan code from the keyboard, due at a machine time. `ch` is the
// character the host's keyboard layout gives a make code (0: none, use the
// PC's own US table).
struct KeyEvent {
  std::uint64_t time_us = 0;
  std::uint8_t scan = 0;
  std::uint8_t ch = 0;
};

enum class VideoMode : std::uint8_t { text80x25 = 0x03, vga320x200 = 0x13 };

// What the display shows at a moment: video memory through the DAC.
struct Screen {
  VideoMode mode = VideoMode::text80x25;
  const std::uint8_t* vram = nullptr;  // A000h: 64,000 bytes in mode 13h
  const std::uint8_t* text = nullptr;  // B800h: 80 x 25 character/attribute pairs
  const std::uint8_t* dac = nullptr;   // 256 x (r, g, b), 6-bit components
  const std::uint8_t* font = nullptr;  // 96 glyphs of 8 rows, codes 32..127, bit 7 leftmost
  int cursor_col = 0, cursor_row = 0;
  bool own_keyboard = false;  // the program's own handler holds interrupt 9 (a game runs)
};

class Host {
 public:
  virtual ~Host() = default;

  // Live hosts run on their monotonic clock; the others on virtual time.
  virtual bool live() const { return false; }
  // Live: microseconds since power-on.
  virtual std::uint64_t clock_us() { return 0; }
  // Live: sleep until machine time t, or less if input arrives.
  virtual void sleep_until(std::uint64_t /*t_us*/) {}

  // Takes the next key event due at or before `now`; false when none is due.
  virtual bool take_key(std::uint64_t now, KeyEvent& ev) = 0;
  // Machine time of the next scripted key event (kNever when unknown or none).
  // On virtual time the PC takes keys only once this time has come.
  virtual std::uint64_t next_key_time() { return kNever; }

  // A moment the host wants to see (a screenshot, the end of a run);
  // the PC calls deadline() once time has reached it.
  virtual std::uint64_t next_deadline() { return kNever; }
  virtual void deadline(std::uint64_t /*now*/, const Screen& /*screen*/) {}

  // At the start of every vertical retrace.
  virtual void retrace(std::uint64_t /*now*/, const Screen& /*screen*/) {}
  // Live, while the PC sleeps past the retrace at `at`: the picture it will
  // show, handed over before its time, to be shown at it. True when the host
  // took it and so needs no wake at that retrace (retrace() still follows,
  // once the PC is awake again, with what it then shows).
  virtual bool retrace_ahead(std::uint64_t /*at*/, const Screen& /*screen*/) { return false; }
  // After a mode set (the display changed its shape or was cleared).
  virtual void mode_changed(std::uint64_t /*now*/, const Screen& /*screen*/) {}

  // Standard output as mirrored while the display is in text mode.
  virtual void console_out(std::string_view /*bytes*/) {}
  // Standard output when it is not the console (redirected).
  virtual void stdout_out(std::string_view /*bytes*/) {}

  // An OPL2 register write at machine time t.
  virtual void opl_write(std::uint64_t /*t_us*/, std::uint8_t /*reg*/, std::uint8_t /*value*/) {}

  // ---- The DOS layer's files, named as the program names them (relative
  // to the host's current folder), and the PC's own diagnostics. None of
  // them costs machine time. A host without files (a test's) has none.

  // The whole of the regular file `name`, at most `cap` bytes, in `bytes`.
  // False when there is no such file or it cannot be read: a pipe, a device
  // or a folder is refused at once and never waited on. The host says why
  // for anything but a missing file.
  virtual bool read_file(std::string_view /*name*/, std::size_t /*cap*/, std::string& /*bytes*/) {
    return false;
  }
  // Replaces the file `name` whole, as the high-score table is kept: `fill`
  // is called once, while other saves of the file wait, with the bytes the
  // file holds now (empty for none) and leaves in them the bytes to write.
  // False when the file was not saved; the host has said why.
  virtual bool replace_file(std::string_view /*name*/,
                            const std::function<void(std::string& bytes)>& /*fill*/) {
    return false;
  }
  // One line of the PC's own diagnostics (no newline), for the user.
  virtual void diagnostic(std::string_view /*line*/) {}

  // True once the user has asked the run to end (a closed window). A live PC
  // asks at every entry, a PC on virtual time whenever it catches up with an
  // event (a clock tick, a retrace, a key, a deadline).
  virtual bool quit_requested() { return false; }

  // On virtual time the PC keeps next_key_time() and next_deadline() until
  // take_key() or deadline() can have moved them. A host whose schedule moves
  // otherwise (a key or a deadline added while the program runs) calls
  // schedule_changed(), and the PC asks again at its next entry.
  std::uint64_t schedule_serial() const { return schedule_serial_; }

 protected:
  void schedule_changed() { ++schedule_serial_; }

 private:
  std::uint64_t schedule_serial_ = 0;
};

}  // namespace emu
