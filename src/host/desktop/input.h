// Desktop input as the PC's keyboard sees it: SDL keys and game-controller
// buttons turned into scan code set 1, and the keys the host keeps for itself.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/keys.h"

namespace host {

// Set 1 codes of the key at a position on the keyboard; nullopt for keys
// the PC keyboard does not have.
std::optional<KeyCodes> scancode_to_set1(SDL_Scancode sc);
// The key identity of a code sequence (see kPauseKey); set1_codes undoes it.
int set1_key_id(const KeyCodes& codes);

// The character the user's layout gives a letter, space or punctuation key
// with these modifiers; 0 to leave it to the PC's US table (digit row, keys
// with Ctrl or Alt, shifted non-letters, non-ASCII).
std::uint8_t layout_char(SDL_Scancode sc, SDL_Keycode key, Uint16 mod);

// Keys that never reach the game.
enum class HostKey {
  none,
  screenshot,
  mute,
  fullscreen,
  pause,
  volume_down,
  volume_up,
  save_replay,
  help,
  send_run  // the world table's offer taken
};
HostKey host_key(SDL_Scancode sc, Uint16 mod);

// Controller buttons the host keeps: sound off/on (Guide, the right stick's
// click), the key picker (the left shoulder) and the menu (Start held; a
// short press stays the game's key 1).
enum class PadHost { none, mute, picker, menu };
PadHost pad_host_button(SDL_GameControllerButton button);

// A pad's button as the settings' [keys] lines name it: "Pad " and SDL's
// name of the button ("Pad x", "Pad dpleft"); INVALID for any other name.
constexpr const char* kPadPrefix = "Pad ";
SDL_GameControllerButton pad_button_named(const std::string& name);

// The key a controller button stands for (a key identity), or -1.
int pad_button_key(SDL_GameControllerButton button);

// The left stick as the four grey arrows, with hysteresis: a direction
// engages past kStickOn and lets go below kStickOff.
constexpr int kStickOn = 16000;
constexpr int kStickOff = 10000;
bool stick_engaged(bool engaged, int value);

}  // namespace host
