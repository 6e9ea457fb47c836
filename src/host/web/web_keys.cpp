/*
 * Maps a browser key position name to a set 1 key identity. web_key_id first tries the names that
 * follow a pattern, taking letters and digits through key_for_char and function keys by
 * arithmetic, and then searches kPositions. No name in the table fits one of those patterns, so
 * returning early from them hides no entry. A name that leads nowhere gives 0.
 */
#include "web/web_keys.h"

#include <array>
#include <string>

#include "core/keys.h"

namespace host {
namespace {

struct Position {
  std::string_view code;
  int id;
};

// Every named position; letters, digits and the function keys follow from their names.
constexpr std::array<Position, 53> kPositions = {{
    {"Escape", 0x01},
    {"Minus", 0x0C},
    {"Equal", 0x0D},
    {"Backspace", 0x0E},
    {"Tab", 0x0F},
    {"BracketLeft", 0x1A},
    {"BracketRight", 0x1B},
    {"Enter", 0x1C},
    {"ControlLeft", 0x1D},
    {"Semicolon", 0x27},
    {"Quote", 0x28},
    {"Backquote", 0x29},
    {"ShiftLeft", 0x2A},
    {"Backslash", 0x2B},
    {"Comma", 0x33},
    {"Period", 0x34},
    {"Slash", 0x35},
    {"ShiftRight", 0x36},
    {"NumpadMultiply", 0x37},
    {"AltLeft", 0x38},
    {"Space", 0x39},
    {"CapsLock", 0x3A},
    {"NumLock", 0x45},
    {"ScrollLock", 0x46},
    {"Numpad7", 0x47},
    {"Numpad8", 0x48},
    {"Numpad9", 0x49},
    {"NumpadSubtract", 0x4A},
    {"Numpad4", 0x4B},
    {"Numpad5", 0x4C},
    {"Numpad6", 0x4D},
    {"NumpadAdd", 0x4E},
    {"Numpad1", 0x4F},
    {"Numpad2", 0x50},
    {"Numpad3", 0x51},
    {"Numpad0", 0x52},
    {"NumpadDecimal", 0x53},
    {"IntlBackslash", 0x56},
    // The grey keys, sent after E0h.
    {"NumpadEnter", kExt | 0x1C},
    {"ControlRight", kExt | 0x1D},
    {"NumpadDivide", kExt | 0x35},
    {"AltRight", kExt | 0x38},
    {"Home", kExt | 0x47},
    {"ArrowUp", kExt | 0x48},
    {"PageUp", kExt | 0x49},
    {"ArrowLeft", kExt | 0x4B},
    {"ArrowRight", kExt | 0x4D},
    {"End", kExt | 0x4F},
    {"ArrowDown", kExt | 0x50},
    {"PageDown", kExt | 0x51},
    {"Insert", kExt | 0x52},
    {"Delete", kExt | 0x53},
    {"Pause", kPauseKey},
}};

}  // namespace

int web_key_id(std::string_view code) {
  if (code.size() == 4 && code.substr(0, 3) == "Key") {
    const char c = code[3];
    if (c < 'A' || c > 'Z') return 0;
    // Only the scan code is used, so "KeyA" becomes the key that types 'a', whatever shift state
    // key_for_char reports.
    const auto k = key_for_char(static_cast<char>(c - 'A' + 'a'));
    return k ? k->scan : 0;
  }
  if (code.size() == 6 && code.substr(0, 5) == "Digit") {
    const auto k = key_for_char(code[5]);
    return k ? k->scan : 0;
  }
  if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F') {
    const std::string digits(code.substr(1));
    // std::stoi throws on text that is not a number, so other characters are turned away first;
    // with two digits at most it cannot overflow.
    if (digits.find_first_not_of("0123456789") != std::string::npos) return 0;
    const int n = std::stoi(digits);
    // F1 to F10 run on from 0x3B, so F5 is 0x3F, while F11 and F12 sit apart at 0x57 and 0x58.
    if (n >= 1 && n <= 10) return 0x3A + n;
    if (n == 11 || n == 12) return 0x57 + (n - 11);
    return 0;
  }
  for (const auto& p : kPositions)
    if (p.code == code) return p.id;
  return 0;
}

}  // namespace host
