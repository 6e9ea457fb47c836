// Key names of the headless script and the set 1 scan codes they send.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace host {

struct KeyCodes {
  std::vector<std::uint8_t> make;  // with E0h before a grey key; six codes for Pause
  std::vector<std::uint8_t> brk;   // empty for Pause
};

// A key's identity in set 1: its make code, with kExt for an E0h (grey) key.
// Pause, which has no break, is kPauseKey.
constexpr int kExt = 0x100;
constexpr int kPauseKey = 0x200;

// Codes of a key identity.
KeyCodes set1_codes(int id);

// "0".."9", "a".."z", "enter", "esc", "space", "backspace", "tab", "lctrl",
// "rctrl", "lshift", "rshift", "lalt", "left", "right", "up", "down", "kp2",
// "kp4", "kp6", "kp8", "pause", "f1".."f10".
std::optional<KeyCodes> key_by_name(std::string_view name);

// The make code of a printable ASCII character on a US keyboard and whether
// it needs shift; nullopt for characters with no key.
struct CharKey {
  std::uint8_t scan;
  bool shift;
};
std::optional<CharKey> key_for_char(char c);

}  // namespace host
