/*
 * Turns key names and characters into the scan code bytes of a press and a release. key_by_name
 * resolves a name to a key identity, by the keymap for a single digit or lowercase letter and by
 * its own table or number rule for longer names, and set1_codes expands that identity into bytes.
 * Unknown names and characters give nullopt.
 */
#include "core/keys.h"

#include <string>

#include "keymap.h"

namespace host {

KeyCodes set1_codes(int id) {
  KeyCodes k;
  if (id == kPauseKey) {
    k.make = {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};
    return k;
  }
  // The mask drops kExt and leaves the seven-bit code; a release is the same code with bit 7 set.
  // "left" is 0x14B, so it gives E0 4B and E0 CB.
  const auto code = static_cast<std::uint8_t>(id & 0x7F);
  if (id & kExt) {
    k.make = {0xE0, code};
    k.brk = {0xE0, static_cast<std::uint8_t>(code | 0x80)};
  } else {
    k.make = {code};
    k.brk = {static_cast<std::uint8_t>(code | 0x80)};
  }
  return k;
}

std::optional<KeyCodes> key_by_name(std::string_view name) {
  if (name.size() == 1) {
    const char c = name[0];
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) {
      const auto k = key_for_char(c);
      if (k) return set1_codes(k->scan);
    }
    return std::nullopt;
  }
  struct Named {
    std::string_view name;
    std::uint8_t make;
    bool grey;
  };
  static constexpr Named table[] = {
      {"enter", 0x1C, false},     {"esc", 0x01, false},    {"space", 0x39, false},
      {"backspace", 0x0E, false}, {"tab", 0x0F, false},    {"lctrl", 0x1D, false},
      {"rctrl", 0x1D, true},      {"lshift", 0x2A, false}, {"rshift", 0x36, false},
      {"lalt", 0x38, false},      {"left", 0x4B, true},    {"right", 0x4D, true},
      {"up", 0x48, true},         {"down", 0x50, true},    {"kp2", 0x50, false},
      {"kp4", 0x4B, false},       {"kp6", 0x4D, false},    {"kp8", 0x48, false},
  };
  for (const auto& n : table) {
    if (n.name == name) return set1_codes(n.grey ? kExt | n.make : n.make);
  }
  if (name == "pause") return set1_codes(kPauseKey);
  if (name.size() >= 2 && name[0] == 'f') {
    const std::string digits(name.substr(1));
    // Two digits at most keep stoi in range, and a bare "f" was handled above, so digits is not
    // empty here. "f10" gives 0x3A + 10 = 0x44.
    if (digits.find_first_not_of("0123456789") == std::string::npos && digits.size() <= 2) {
      const int n = std::stoi(digits);
      if (n >= 1 && n <= 10) return set1_codes(0x3A + n);
    }
  }
  return std::nullopt;
}

std::optional<CharKey> key_for_char(char c) {
  for (std::uint8_t make = 0; make < emu::kKeymapSize; ++make) {
    const auto& e = emu::kUsKeymap[make];
    if (e.plain == 0 || make == 0x37) continue;  // keypad '*' is not the typist's key
    if (e.plain == c) return CharKey{make, false};
    if (e.shifted == c) return CharKey{make, true};
  }
  return std::nullopt;
}

}  // namespace host
