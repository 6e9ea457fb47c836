// The host's keys card and its menu over the picture: the PC stops while
// either shows, and every key, button and click is theirs.
#include <SDL.h>

#include <algorithm>
#include <cstdio>

#include "core/report.h"
#include "core/volume.h"
#include "desktop/events.h"

namespace host {

namespace {

// The main menu's rows.
enum Row { kResume, kRestart, kSound, kVolume, kKeys, kFullscreen, kCrt, kQuit, kRows };

// What the keys screen calls each key the game reads (bindable_keys()' order).
const char* key_label(const std::string& name) {
  static const std::pair<const char*, const char*> labels[] = {
      {"ctrl", "Fire"},   {"left", "Left"},   {"right", "Right"}, {"up", "Up"},
      {"down", "Down"},   {"1", "Key 1"},     {"2", "Key 2"},     {"3", "Key 3"},
      {"enter", "Enter"}, {"space", "Space"}, {"esc", "Esc"}};
  for (const auto& [n, label] : labels)
    if (name == n) return label;
  return "?";
}

const char* on_off(bool on) {
  return on ? "on" : "off";
}

}  // namespace

// `holds` is read, and held keys and the pause are touched, when `on` differs from card_. The
// layer is set on every call, so repeating one refits a showing card to a new picture size, and
// show_card(false) also clears the text from show_replay_ended().
void Events::show_card(bool on, bool holds) {
  if (on != card_) {
    card_ = on;
    card_holds_ = holds;
    // Keys held when the card came are let go as it goes.
    if (!card_) release_everything();
    set_paused();
  }
  card_for_ = window_.picture_height();
  window_.set_layer(Window::kCard, card_ ? fitted(&keys_card) : Overlay{});
}

// Tries twice the overlay scale first: at scale 2, make(4), then make(2) if that does not fit. The
// last call to `make` is the one returned, which show_menu() relies on to learn the scale shown.
Overlay Events::fitted(const std::function<Overlay(int)>& make) const {
  const int scale = window_.overlay_scale();
  Overlay large = make(2 * scale);
  return window_.fits(large) ? large : make(scale);
}

void Events::open_menu() {
  menu_ = Menu::main;
  marked_ = kResume;
  binding_ = -1;
  picker_.open = false;
  show_picker();
  set_paused();
  show_menu();
  update_cursor();
}

void Events::close_menu() {
  // Set first, as show_menu() below clears the layer when it finds the menu closed.
  menu_ = Menu::closed;
  binding_ = -1;
  // Keys held into the menu are let go as it closes: the game sees no key
  // while it shows.
  release_everything();
  set_paused();
  show_menu();
}

// A binding_ of 0 or more is the index in bindable_keys() of the key waiting for a new host key,
// and the heading then asks for it; -1 means none is waiting.
std::vector<std::string> Events::menu_heading() const {
  if (menu_ == Menu::main) return {"PAUSED"};
  if (binding_ >= 0)
    return {"KEYS",
            std::string("Press a key or button for ") +
                key_label(bindable_keys()[static_cast<std::size_t>(binding_)].name),
            "(Esc: none)"};
  return {"KEYS", "Enter: add a key  Del: remove one"};
}

std::vector<std::string> Events::menu_rows() const {
  if (menu_ == Menu::main) {
    // These rows must stay in the order of Row: menu_side() and menu_choose() compare marked_ with
    // its values.
    return {"Resume",
            "Restart the PC",
            std::string("Sound: ") + on_off(!audio_.muted()),
            "Volume: " + std::to_string(audio_.volume()) + "%  (<- ->)",
            "Keys...",
            std::string("Fullscreen: ") + on_off(window_.fullscreen()),
            std::string("CRT look: ") + on_off(window_.crt()),
            "Quit"};
  }
  std::vector<std::string> rows;
  for (const PcKeyName& k : bindable_keys()) {
    std::string row = key_label(k.name);
    // The longest labels, such as "Right", have five characters, so seven columns leave at least
    // two blanks before the host keys.
    row.resize(7, ' ');
    const char* sep = "";
    for (const KeyBinding& b : bindings_)
      if (b.pc_key == k.pc_key) {
        row += sep + b.host_key;
        sep = ", ";
      }
    if (*sep == '\0') row += "-";
    // 31 characters and three dots make 34, so a cut row is as wide as the longest uncut one.
    if (row.size() > 34) row = row.substr(0, 31) + "...";
    rows.push_back(row);
  }
  // Back has the index bindable_keys().size(); menu_choose() and unbind_last() tell it from a key
  // by that.
  rows.push_back("Back");
  return rows;
}

void Events::show_menu() {
  if (menu_ == Menu::closed) {
    window_.set_layer(Window::kPause, {});
    return;
  }
  menu_for_ = window_.picture_height();
  const auto heading = menu_heading();
  const auto rows = menu_rows();
  // The scale last made is the one shown, for the pointer.
  Overlay o = fitted([&](int scale) {
    menu_scale_ = scale;
    return list_box(heading, rows, marked_, scale);
  });
  window_.set_layer(Window::kPause, std::move(o));
}

// False means the key is not one of the menu's and nothing changed. After the others the menu is
// drawn again, which clears the layer if the key closed it.
bool Events::menu_key(SDL_Scancode sc) {
  switch (sc) {
    case SDL_SCANCODE_UP:
    case SDL_SCANCODE_KP_8:
      menu_move(-1);
      break;
    case SDL_SCANCODE_DOWN:
    case SDL_SCANCODE_KP_2:
    case SDL_SCANCODE_TAB:
      menu_move(1);
      break;
    case SDL_SCANCODE_LEFT:
    case SDL_SCANCODE_KP_4:
      menu_side(-1);
      break;
    case SDL_SCANCODE_RIGHT:
    case SDL_SCANCODE_KP_6:
      menu_side(1);
      break;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
    case SDL_SCANCODE_SPACE:
      menu_choose();
      break;
    case SDL_SCANCODE_ESCAPE:
      menu_back();
      break;
    case SDL_SCANCODE_DELETE:
    case SDL_SCANCODE_BACKSPACE:
      if (menu_ == Menu::keys) {
        unbind_last();
      } else {
        menu_back();
      }
      break;
    default:
      return false;
  }
  show_menu();
  return true;
}

bool Events::menu_pad(SDL_GameControllerButton button) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
      menu_move(-1);
      break;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
      menu_move(1);
      break;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
      menu_side(-1);
      break;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
      menu_side(1);
      break;
    case SDL_CONTROLLER_BUTTON_A:
      menu_choose();
      break;
    case SDL_CONTROLLER_BUTTON_B:
    case SDL_CONTROLLER_BUTTON_BACK:
      menu_back();
      break;
    case SDL_CONTROLLER_BUTTON_X:
      if (menu_ == Menu::keys) unbind_last();
      break;
    default:
      return false;
  }
  show_menu();
  return true;
}

// The pointer marks the row under it; a click chooses it, the right
// button goes back.
bool Events::menu_mouse(const SDL_Event& e) {
  if (menu_ == Menu::closed || binding_ >= 0) return false;
  const int x = e.type == SDL_MOUSEMOTION ? e.motion.x : e.button.x;
  const int y = e.type == SDL_MOUSEMOTION ? e.motion.y : e.button.y;
  // Tested before the position, so the right button goes back even with the pointer off the menu.
  if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_RIGHT) {
    menu_back();
    show_menu();
    return true;
  }
  int ox = 0, oy = 0;
  if (!window_.layer_point(Window::kPause, x, y, ox, oy)) return false;
  const int rows = static_cast<int>(menu_rows().size());
  // Rows are found by height alone. Heading, row count and scale must match what was last drawn,
  // or the pointer would mark the wrong row.
  const int row = list_row_at(menu_heading(), rows, menu_scale_, oy);
  if (row < 0) return false;
  const bool moved = row != marked_;
  marked_ = row;
  // A left click chooses even on the row already marked; a motion within that row returns false
  // and spares a redraw.
  if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT) {
    menu_choose();
  } else if (!moved) {
    return false;
  }
  show_menu();
  return true;
}

void Events::menu_move(int dy) {
  if (binding_ >= 0) return;
  const int n = static_cast<int>(menu_rows().size());
  // In C++ % keeps the sign of its left side, so n is added back: with 8 rows, up from row 0 gives
  // -1, then 7; down from row 7 gives 8, then 0.
  marked_ = ((marked_ + dy) % n + n) % n;
}

// Either direction flips the sound, while the volume steps by dx. Changing the volume also
// unmutes, so a new level is not left silenced.
void Events::menu_side(int dx) {
  if (menu_ != Menu::main) return;
  if (marked_ == kVolume) {
    audio_.set_volume(volume_step(audio_.volume(), dx));
    audio_.set_muted(false);
  } else if (marked_ == kSound) {
    audio_.set_muted(!audio_.muted());
  }
}

void Events::menu_choose() {
  if (menu_ == Menu::keys) {
    const int n = static_cast<int>(bindable_keys().size());
    if (marked_ >= n) {
      menu_back();
    } else {
      // From here the heading asks for a key; bind() or menu_back() ends the wait.
      binding_ = marked_;
    }
    return;
  }
  switch (marked_) {
    case kResume:
      close_menu();
      break;
    case kRestart:
      restart_ = true;
      close_menu();
      break;
    case kSound:
      audio_.set_muted(!audio_.muted());
      break;
    case kVolume:
      // Up a step, and round from full to nothing.
      audio_.set_volume(audio_.volume() >= 100 ? 0 : volume_step(audio_.volume(), 1));
      audio_.set_muted(false);
      break;
    case kKeys:
      menu_ = Menu::keys;
      marked_ = 0;
      break;
    case kFullscreen:
      window_.toggle_fullscreen();
      break;
    case kCrt:
      window_.set_crt(!window_.crt());
      break;
    case kQuit:
      closed_ = true;
      break;
    default:
      break;
  }
}

void Events::menu_back() {
  if (menu_ == Menu::keys) {
    menu_ = Menu::main;
    marked_ = kKeys;
    binding_ = -1;
  } else {
    close_menu();
  }
}

// Needs binding_ at 0 or more, since it is used as an index at once. It is reset before the name
// is checked, so a refused name ends the wait too.
void Events::bind(const std::string& name) {
  const int pc_key = bindable_keys()[static_cast<std::size_t>(binding_)].pc_key;
  binding_ = -1;
  // The settings list keys by their names between commas.
  if (name.empty() || name.find(',') != std::string::npos) {
    notice("That key has no name to keep");
    show_menu();
    return;
  }
  // The game's keys whose lists change, for save_keys(): moving a host key from Fire to Up gives
  // Up's code, then Fire's.
  std::vector<int> changed = {pc_key};
  // A key stands for one key of the game: bound anew, it leaves the other.
  for (auto it = bindings_.begin(); it != bindings_.end();) {
    if (it->host_key != name) {
      ++it;
      continue;
    }
    if (it->pc_key == pc_key) {
      show_menu();
      return;  // already there
    }
    changed.push_back(it->pc_key);
    it = bindings_.erase(it);
  }
  bindings_.push_back({pc_key, name, 0});
  apply_bindings();
  save_keys(changed);
  show_menu();
}

void Events::unbind_last() {
  if (marked_ >= static_cast<int>(bindable_keys().size())) return;
  const int pc_key = bindable_keys()[static_cast<std::size_t>(marked_)].pc_key;
  for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
    if (it->pc_key != pc_key) continue;
    // A reverse iterator's base() is one past the element it names: for the last of three,
    // it.base() is end() and std::next(it).base() the third. Leaving at once matters, as erase()
    // invalidates `it`.
    bindings_.erase(std::next(it).base());
    apply_bindings();
    save_keys({pc_key});
    return;
  }
}

// Rebuilds both lookups from bindings_. A name is tried as a controller button first, then as an
// SDL key name; one that is neither stays in bindings_ but gets no entry. If two bindings name the
// same input, the later wins.
void Events::apply_bindings() {
  bound_.clear();
  std::map<int, int> pads;
  for (const KeyBinding& b : bindings_) {
    const SDL_GameControllerButton button = pad_button_named(b.host_key);
    if (button != SDL_CONTROLLER_BUTTON_INVALID) {
      pads[button] = b.pc_key;
    } else {
      const SDL_Scancode sc = SDL_GetScancodeFromName(b.host_key.c_str());
      if (sc != SDL_SCANCODE_UNKNOWN) bound_[sc] = b.pc_key;
    }
  }
  controllers_.set_bound(std::move(pads));
}

// The [keys] lines of these keys of the game as they now stand.
void Events::save_keys(const std::vector<int>& pc_keys) {
  if (settings_file_.empty()) return;
  std::vector<SettingValue> values;
  for (const PcKeyName& k : bindable_keys()) {
    if (std::find(pc_keys.begin(), pc_keys.end(), k.pc_key) == pc_keys.end()) continue;
    std::string list;
    // A key with no bindings left gives an empty list, which is still passed on with the others.
    for (const KeyBinding& b : bindings_)
      if (b.pc_key == k.pc_key) list += (list.empty() ? "" : ", ") + b.host_key;
    values.push_back({"keys", k.name, list});
  }
  std::string error;
  if (!update_settings(settings_file_, values, error)) report("%s", error.c_str());
}

bool Events::pad_start(bool down) {
  if (down) {
    start_down_ = std::chrono::steady_clock::now();
    start_used_ = false;
    // Pressed over the card or the menu, it puts them away.
    if (card_) {
      show_card(false);
      start_used_ = true;
    } else if (menu_ != Menu::closed) {
      close_menu();
      start_used_ = true;
    }
    return true;
  }
  // Key 1 goes out on release, and not when the press put the card or menu away. A release with no
  // press on record sends nothing.
  if (start_down_ && !start_used_) {
    keys_.press(0x02, 0);  // a short press: the game's key 1
    keys_.release(0x02);
  }
  start_down_.reset();
  return true;
}

// Borrows the card's layer but leaves card_ and the pause alone; the next show_card() replaces or
// clears the text.
void Events::show_replay_ended() {
  window_.set_layer(Window::kCard, fitted([](int scale) {
                      return text_box({"THE REPLAY HAS ENDED", "", "Any key closes"}, scale);
                    }));
}

}  // namespace host
