// The player's settings file: an INI text a person can edit, read with
// libinih, written whole with its comments on first start and kept up to
// date by editing only the lines that change.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/options.h"

namespace host {

// An extra host key for a PC key the game reads.
struct KeyBinding {
  int pc_key;            // set 1 identity (core/keys.h)
  std::string host_key;  // the desktop's own name of the key ("Z", "Space")
  int line;              // where it was given, for messages
};

struct Settings {
  int scale = 0;  // 0: fit the desktop
  bool fullscreen = false;
  bool integer_scaling = false;
  bool border = true;
  bool crt = false;  // scanlines and a glow
  std::string renderer = "auto";
  bool pause_unfocused = false;
  int volume = 100;  // percent
  bool mute = false;
  std::vector<KeyBinding> keys;
  // The window as it was left: 0 size and no position when never saved.
  int width = 0, height = 0;
  std::optional<int> x, y;
  // No settings file was there before this run: the player's first start.
  bool first_start = false;
  // [world]: the world table's server (empty: none, and no offer to send a
  // finished campaign) and the name a run is sent under.
  std::string world_url, world_name;
};

// The PC keys a binding may name, in the file's order: ctrl, left, right, up,
// down, 1, 2, 3, enter, space, esc.
struct PcKeyName {
  const char* name;
  int pc_key;
};
const std::vector<PcKeyName>& bindable_keys();

// $XDG_CONFIG_HOME/quorvane/quorvane.conf ($HOME/.config/...); empty when
// neither variable is set.
std::string settings_path();

// Reads the file into `s` (which keeps its values where the file says
// nothing). Each bad line adds "PATH:LINE: why" to `messages` and is
// ignored. False when it cannot be read: missing, not a regular file, or
// larger than 64 KiB.
bool load_settings(const std::string& path, Settings& s, std::vector<std::string>& messages);
// The whole file for `s`, with a comment on every setting.
std::string settings_text(const Settings& s);
// Reads the file at `path`, writing it with the defaults first when it is
// missing; `messages` gets what the player should be told. A file that
// cannot be read (not a regular file, too large) is said, and left as it
// is: the run has the defaults.
Settings settings_for_run(const std::string& path, std::vector<std::string>& messages);

// One setting to change in place.
struct SettingValue {
  std::string section, name, value;
};
// `text` with those lines changed and every other line (comments, unknown
// or bad lines) as it is; a setting not found is added to its section, a
// section not found at the end.
std::string updated_settings(const std::string& text, const std::vector<SettingValue>& values);
// Those lines changed in the file as it is on disk now, through the store:
// a link keeps its link, a read-only file is left as it is (false, and
// `error` says so). Nothing at all when `values` is empty.
bool update_settings(const std::string& path, const std::vector<SettingValue>& values,
                     std::string& error);
// The values of `after` that are not the same in `before`: what one copy of
// the program changed, to write over what others wrote meanwhile.
std::vector<SettingValue> changed_values(const std::vector<SettingValue>& before,
                                         const std::vector<SettingValue>& after);
// The window's lines of `s` (and whether it is fullscreen) for update_settings.
std::vector<SettingValue> window_values(const Settings& s);

// The settings as the options' starting point; the command line, parsed
// over them, wins.
Options options_from(const Settings& s);

}  // namespace host
