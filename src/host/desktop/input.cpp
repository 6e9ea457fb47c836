#include "desktop/input.h"

#include <array>

namespace host {
namespace {

// Set 1 make codes by SDL scancode (USB HID usage); 0: no such key.
constexpr std::array<std::uint16_t, SDL_NUM_SCANCODES> make_table() {
  std::array<std::uint16_t, SDL_NUM_SCANCODES> t{};
  constexpr std::uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                        0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                        0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  for (int i = 0; i < 26; ++i) t[SDL_SCANCODE_A + i] = letters[i];
  for (int i = 0; i < 9; ++i) t[SDL_SCANCODE_1 + i] = static_cast<std::uint16_t>(0x02 + i);
  t[SDL_SCANCODE_0] = 0x0B;
  t[SDL_SCANCODE_RETURN] = 0x1C;
  t[SDL_SCANCODE_ESCAPE] = 0x01;
  t[SDL_SCANCODE_BACKSPACE] = 0x0E;
  t[SDL_SCANCODE_TAB] = 0x0F;
  t[SDL_SCANCODE_SPACE] = 0x39;
  t[SDL_SCANCODE_MINUS] = 0x0C;
  t[SDL_SCANCODE_EQUALS] = 0x0D;
  t[SDL_SCANCODE_LEFTBRACKET] = 0x1A;
  t[SDL_SCANCODE_RIGHTBRACKET] = 0x1B;
  t[SDL_SCANCODE_BACKSLASH] = 0x2B;
  t[SDL_SCANCODE_NONUSHASH] = 0x2B;
  t[SDL_SCANCODE_SEMICOLON] = 0x27;
  t[SDL_SCANCODE_APOSTROPHE] = 0x28;
  t[SDL_SCANCODE_GRAVE] = 0x29;
  t[SDL_SCANCODE_COMMA] = 0x33;
  t[SDL_SCANCODE_PERIOD] = 0x34;
  t[SDL_SCANCODE_SLASH] = 0x35;
  t[SDL_SCANCODE_CAPSLOCK] = 0x3A;
  for (int i = 0; i < 10; ++i) t[SDL_SCANCODE_F1 + i] = static_cast<std::uint16_t>(0x3B + i);
  t[SDL_SCANCODE_F11] = 0x57;
  t[SDL_SCANCODE_F12] = 0x58;
  t[SDL_SCANCODE_SCROLLLOCK] = 0x46;
  t[SDL_SCANCODE_NUMLOCKCLEAR] = 0x45;
  t[SDL_SCANCODE_KP_MULTIPLY] = 0x37;
  t[SDL_SCANCODE_KP_MINUS] = 0x4A;
  t[SDL_SCANCODE_KP_PLUS] = 0x4E;
  t[SDL_SCANCODE_KP_PERIOD] = 0x53;
  t[SDL_SCANCODE_KP_0] = 0x52;
  t[SDL_SCANCODE_KP_1] = 0x4F;
  t[SDL_SCANCODE_KP_2] = 0x50;
  t[SDL_SCANCODE_KP_3] = 0x51;
  t[SDL_SCANCODE_KP_4] = 0x4B;
  t[SDL_SCANCODE_KP_5] = 0x4C;
  t[SDL_SCANCODE_KP_6] = 0x4D;
  t[SDL_SCANCODE_KP_7] = 0x47;
  t[SDL_SCANCODE_KP_8] = 0x48;
  t[SDL_SCANCODE_KP_9] = 0x49;
  t[SDL_SCANCODE_NONUSBACKSLASH] = 0x56;
  t[SDL_SCANCODE_LCTRL] = 0x1D;
  t[SDL_SCANCODE_LSHIFT] = 0x2A;
  t[SDL_SCANCODE_LALT] = 0x38;
  t[SDL_SCANCODE_RSHIFT] = 0x36;
  // The grey keys, sent after E0h.
  t[SDL_SCANCODE_KP_ENTER] = kExt | 0x1C;
  t[SDL_SCANCODE_RCTRL] = kExt | 0x1D;
  t[SDL_SCANCODE_KP_DIVIDE] = kExt | 0x35;
  t[SDL_SCANCODE_RALT] = kExt | 0x38;
  t[SDL_SCANCODE_HOME] = kExt | 0x47;
  t[SDL_SCANCODE_UP] = kExt | 0x48;
  t[SDL_SCANCODE_PAGEUP] = kExt | 0x49;
  t[SDL_SCANCODE_LEFT] = kExt | 0x4B;
  t[SDL_SCANCODE_RIGHT] = kExt | 0x4D;
  t[SDL_SCANCODE_END] = kExt | 0x4F;
  t[SDL_SCANCODE_DOWN] = kExt | 0x50;
  t[SDL_SCANCODE_PAGEDOWN] = kExt | 0x51;
  t[SDL_SCANCODE_INSERT] = kExt | 0x52;
  t[SDL_SCANCODE_DELETE] = kExt | 0x53;
  t[SDL_SCANCODE_LGUI] = kExt | 0x5B;
  t[SDL_SCANCODE_RGUI] = kExt | 0x5C;
  t[SDL_SCANCODE_APPLICATION] = kExt | 0x5D;
  t[SDL_SCANCODE_PAUSE] = kPauseKey;
  return t;
}

constexpr auto kMake = make_table();

}  // namespace

std::optional<KeyCodes> scancode_to_set1(SDL_Scancode sc) {
  if (sc < 0 || sc >= SDL_NUM_SCANCODES || kMake[sc] == 0) return std::nullopt;
  return set1_codes(kMake[sc]);
}

int set1_key_id(const KeyCodes& codes) {
  if (codes.make.empty()) return 0;
  if (codes.make[0] == 0xE1) return kPauseKey;
  if (codes.make[0] == 0xE0 && codes.make.size() > 1) return kExt | (codes.make[1] & 0x7F);
  return codes.make[0] & 0x7F;
}

std::uint8_t layout_char(SDL_Scancode sc, SDL_Keycode key, Uint16 mod) {
  if (mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) return 0;
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0) return 0;  // menu digits on every layout
  if (sc >= SDL_SCANCODE_KP_DIVIDE && sc <= SDL_SCANCODE_KP_PERIOD) return 0;
  if (key < 32 || key > 126) return 0;
  const bool shift = (mod & KMOD_SHIFT) != 0;
  if (key >= 'a' && key <= 'z') {
    const bool upper = shift != ((mod & KMOD_CAPS) != 0);
    return static_cast<std::uint8_t>(upper ? key - 'a' + 'A' : key);
  }
  if (shift) return 0;  // the shifted symbol is not known here
  return static_cast<std::uint8_t>(key);
}

HostKey host_key(SDL_Scancode sc, Uint16 mod) {
  if (sc == SDL_SCANCODE_F1) return HostKey::help;
  if (sc == SDL_SCANCODE_F12) return HostKey::screenshot;
  if (sc == SDL_SCANCODE_F11) return HostKey::fullscreen;
  if (sc == SDL_SCANCODE_F10) return HostKey::save_replay;
  if (sc == SDL_SCANCODE_F5) return HostKey::send_run;
  if ((sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER) && (mod & KMOD_ALT))
    return HostKey::fullscreen;
  if (sc == SDL_SCANCODE_F9 || sc == SDL_SCANCODE_PAUSE) return HostKey::pause;
  if (sc == SDL_SCANCODE_F6) return HostKey::mute;
  if (sc == SDL_SCANCODE_M && (mod & KMOD_CTRL)) return HostKey::mute;
  if (sc == SDL_SCANCODE_F7) return HostKey::volume_down;
  if (sc == SDL_SCANCODE_F8) return HostKey::volume_up;
  return HostKey::none;
}

PadHost pad_host_button(SDL_GameControllerButton button) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_GUIDE:
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK:
      return PadHost::mute;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
      return PadHost::picker;
    case SDL_CONTROLLER_BUTTON_START:
      return PadHost::menu;
    default:
      return PadHost::none;
  }
}

SDL_GameControllerButton pad_button_named(const std::string& name) {
  const std::string prefix = kPadPrefix;
  if (name.compare(0, prefix.size(), prefix) != 0) return SDL_CONTROLLER_BUTTON_INVALID;
  return SDL_GameControllerGetButtonFromString(name.substr(prefix.size()).c_str());
}

int pad_button_key(SDL_GameControllerButton button) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
      return kExt | 0x48;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
      return kExt | 0x50;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
      return kExt | 0x4B;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
      return kExt | 0x4D;
    case SDL_CONTROLLER_BUTTON_A:
    case SDL_CONTROLLER_BUTTON_B:
    case SDL_CONTROLLER_BUTTON_X:
    case SDL_CONTROLLER_BUTTON_Y:
      return 0x1D;  // Ctrl: fire
    case SDL_CONTROLLER_BUTTON_START:
      return 0x02;  // key 1
    case SDL_CONTROLLER_BUTTON_BACK:
      return 0x1C;  // Enter
    default:
      return -1;
  }
}

bool stick_engaged(bool engaged, int value) {
  return engaged ? value > kStickOff : value > kStickOn;
}

}  // namespace host
