// The headless script: key events at machine times, one a line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host.h"

namespace host {

// A script or replay file's text: a regular file or a pipe, up to 16 MiB (a
// device or a folder is refused at once); false with `error`.
bool read_script_file(const std::string& path, std::string& text, std::string& error);

// Keys in time order, keys of the same time in the order they were added.
// A script's lines are checked when added but made into keys only as they
// come due, so memory stays a small multiple of the text however many keys
// a line types.
class ScriptKeys {
 public:
  // Script lines "TIME ACTION", after the keys already here at the same
  // times; false with `error` ("script line N: ...") on a bad line, and
  // nothing added.
  bool add_script(std::string text, std::string& error);
  // One scan code at machine time t, after those already here at t.
  void add(std::uint64_t t, std::uint8_t scan, std::uint8_t ch = 0);

  // The time of the next key; emu::kNever when none is left.
  std::uint64_t next_time() const { return heap_.empty() ? emu::kNever : heap_.front().time; }
  // Takes the next key; only while next_time() is not kNever.
  emu::KeyEvent take();
  // The time of the latest key ever added (0: none).
  std::uint64_t last_time() const { return last_; }

 private:
  enum class Action : std::uint8_t { single, press, down, up, type, scan };
  // What is left of one line, or one single key.
  struct Run {
    std::uint64_t time = 0;     // of its next key
    std::uint64_t order = 0;    // of its line among all added: ties go in this order
    std::uint64_t base = 0;     // the line's time, or of the character being typed
    const char* at = nullptr;   // the unit being sent: key name, character or scan word
    const char* end = nullptr;  // the line's end
    Action action = Action::single;
    std::uint8_t index = 0;  // keys of the unit already taken
    std::uint8_t scan = 0, ch = 0;
  };
  struct Key {
    std::uint64_t t;
    std::uint8_t scan, ch;
  };
  static int unit_keys(const Run& r, Key out[8]);
  static bool next_unit(Run& r);
  void push(Run r);

  std::vector<Run> heap_;                                  // a min-heap by (time, order)
  std::vector<std::unique_ptr<const std::string>> texts_;  // what the runs point into
  std::uint64_t order_ = 0;
  std::uint64_t last_ = 0;
};

// Every key of a script at once, in time order; false with `error` on a bad
// line, `keys` then untouched.
bool parse_script(std::string text, std::vector<emu::KeyEvent>& keys, std::string& error);

}  // namespace host
