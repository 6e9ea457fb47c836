#include "desktop/events.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/keys.h"
#include "core/render.h"
#include "core/replay.h"
#include "core/report.h"
#include "core/volume.h"
#include "desktop/input.h"
#include "world/offer.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kNoticeShown = std::chrono::milliseconds(1200);
// The world table's news stays long enough to read two lines.
constexpr auto kWorldNewsShown = std::chrono::seconds(6);
constexpr auto kPointerStill = std::chrono::milliseconds(1500);
constexpr auto kStartHeld = std::chrono::milliseconds(600);

// Whether a key types a character (a letter, digit, space): such a key bound
// to another stands for it only while a game has the keyboard, so that it
// still types in a name.
bool types(SDL_Scancode sc) {
  return (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_0) || sc == SDL_SCANCODE_SPACE;
}

}  // namespace

Events::Events(const Options& options, const Seams& seams, PcBridge& pc, Window& window,
               Audio& audio, const Frame& frame, const Settings& player,
               const std::string& settings_file, const DesktopReplay* replay)
    : options_(options),
      seams_(seams),
      pc_(pc),
      window_(window),
      audio_(audio),
      frame_(frame),
      replay_(replay),
      keys_([this](const std::vector<std::uint8_t>& codes, std::uint8_t ch) {
        pc_.push_codes(codes, ch);
        if (seams_.key_sent) {
          for (std::uint8_t c : codes) seams_.key_sent(c);
        }
      }) {
  audio_.set_volume(player.volume);
  audio_.set_muted(player.mute);
  settings_file_ = settings_file;
  for (const KeyBinding& b : player.keys) {
    if (pad_button_named(b.host_key) == SDL_CONTROLLER_BUTTON_INVALID &&
        SDL_GetScancodeFromName(b.host_key.c_str()) == SDL_SCANCODE_UNKNOWN)
      report("%s:%d: '%s' is not a key's name", settings_file.c_str(), b.line, b.host_key.c_str());
    else
      bindings_.push_back(b);
  }
  apply_bindings();
  // The keys card on the player's first start, never over a replay.
  if (player.first_start && !(replay_ && replay_->replaying())) show_card(true, false);
}

bool Events::tick() {
  bool redraw = false;
  if (auto news = world::offer().news()) {
    notice(text_box(*news, window_.overlay_scale()), kWorldNewsShown);
    redraw = true;
  }
  if (start_down_ && !start_used_ && Clock::now() - *start_down_ >= kStartHeld) {
    start_used_ = true;
    if (menu_ == Menu::closed && !card_) open_menu();
    redraw = true;
  }
  // The card and the menu follow the picture's size.
  if (card_ && card_for_ != window_.picture_height()) {
    show_card(true, card_holds_);
    redraw = true;
  }
  if (menu_ != Menu::closed && menu_for_ != window_.picture_height()) {
    show_menu();
    redraw = true;
  }
  if (window_.has_layer(Window::kNotice) && Clock::now() >= notice_until_) {
    window_.set_layer(Window::kNotice, {});
    redraw = true;
  }
  update_cursor();
  return redraw;
}

void Events::update_cursor() {
  const bool hide = (window_.fullscreen() || frame_.own_keyboard) &&
                    Clock::now() - moved_ >= kPointerStill && !picker_.open &&
                    menu_ == Menu::closed;
  if (hide == !cursor_shown_) return;
  cursor_shown_ = !hide;
  SDL_ShowCursor(hide ? SDL_DISABLE : SDL_ENABLE);
}

void Events::notice(Overlay o) {
  notice(std::move(o), kNoticeShown);
}

void Events::notice(Overlay o, Clock::duration shown) {
  window_.set_layer(Window::kNotice, std::move(o));
  notice_until_ = Clock::now() + shown;
}

void Events::notice(const std::string& text) {
  notice(text_box({text}, window_.overlay_scale()));
}

void Events::show_picker() {
  window_.set_layer(Window::kPicker,
                    picker_.open ? picker_box(picker_, window_.overlay_scale()) : Overlay{});
}

void Events::set_paused() {
  const bool stop = held();
  pc_.set_paused(stop);
  audio_.set_paused(stop);
}

bool Events::host_action(HostKey hk) {
  switch (hk) {
    case HostKey::screenshot:
      screenshot();
      return false;
    case HostKey::save_replay:
      if (replay_) replay_->save();
      return false;
    case HostKey::send_run:
      world::offer().send();
      return false;
    case HostKey::fullscreen:
      window_.toggle_fullscreen();
      return true;
    case HostKey::mute:
      audio_.set_muted(!audio_.muted());
      report("sound %s", audio_.muted() ? "off" : "on");
      notice(volume_box(audio_.volume(), audio_.muted(), window_.overlay_scale()));
      return true;
    case HostKey::volume_down:
    case HostKey::volume_up:
      audio_.set_volume(volume_step(audio_.volume(), hk == HostKey::volume_down ? -1 : 1));
      audio_.set_muted(false);
      notice(volume_box(audio_.volume(), false, window_.overlay_scale()));
      return true;
    case HostKey::pause:
      if (menu_ == Menu::closed) {
        open_menu();
      } else {
        close_menu();
      }
      return true;
    case HostKey::help:
      if (replay_ && replay_->replaying()) return false;  // a replay shows no card
      show_card(!card_);
      return true;
    case HostKey::none:
      break;
  }
  return false;
}

// The controller's own buttons, and all of them while the picker is open;
// false when the button is the game's.
bool Events::pad_event(const SDL_ControllerButtonEvent& e) {
  const auto button = static_cast<SDL_GameControllerButton>(e.button);
  const bool down = e.state == SDL_PRESSED;
  const PadHost h = pad_host_button(button);
  if (binding_ >= 0) {
    if (!down) return true;
    if (h != PadHost::none) {
      notice("That button is the host's");
    } else {
      bind(std::string(kPadPrefix) + SDL_GameControllerGetStringForButton(button));
    }
    return true;
  }
  if (h == PadHost::menu) return pad_start(down);
  if (card_) {
    if (down) show_card(false);
    return true;
  }
  if (menu_ != Menu::closed) {
    if (down) menu_pad(button);
    return true;
  }
  if (h == PadHost::mute) {
    if (down) host_action(HostKey::mute);
    return true;
  }
  if (h == PadHost::picker) {
    if (down) {
      picker_.open = !picker_.open;
      show_picker();
    }
    return true;
  }
  if (!picker_.open) return false;
  if (!down) return true;
  switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
      picker_.move(-1, 0);
      break;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
      picker_.move(1, 0);
      break;
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
      picker_.move(0, -1);
      break;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
      picker_.move(0, 1);
      break;
    case SDL_CONTROLLER_BUTTON_A:
      if (!covered()) {
        if (const auto codes = key_by_name(picker_.chosen().key)) {
          const int id = set1_key_id(*codes);
          const std::string name = picker_.chosen().key;
          // Letters as capitals: shift around them.
          const bool letter = name.size() == 1 && name[0] >= 'a' && name[0] <= 'z';
          if (letter) keys_.press(0x2A, 0);
          keys_.press(id, 0);
          keys_.release(id);
          if (letter) keys_.release(0x2A);
        }
      }
      break;
    case SDL_CONTROLLER_BUTTON_B:
    case SDL_CONTROLLER_BUTTON_BACK:
      picker_.open = false;
      break;
    default:
      break;
  }
  show_picker();
  return true;
}

bool Events::handle(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:
      closed_ = true;
      return false;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      return key(e.key);
    case SDL_CONTROLLERDEVICEADDED:
      controllers_.added(e.cdevice.which);
      return false;
    case SDL_CONTROLLERDEVICEREMOVED:
      controllers_.removed(e.cdevice.which);
      return false;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      any_key_ |= e.cbutton.state == SDL_PRESSED;
      if (pad_event(e.cbutton)) return true;
      if (!covered()) controllers_.button(e.cbutton);
      return false;
    case SDL_CONTROLLERAXISMOTION:
      if (!covered() && !picker_.open) controllers_.axis(e.caxis);
      return false;
    case SDL_MOUSEMOTION:
      moved_ = Clock::now();
      update_cursor();
      return menu_mouse(e);
    case SDL_MOUSEBUTTONDOWN:
      any_key_ = true;
      if (card_) {
        show_card(false);
        return true;
      }
      return menu_mouse(e);
    case SDL_WINDOWEVENT:
      if (!window_event(e.window)) return false;
      window_.invalidate();
      return true;
    case SDL_RENDER_DEVICE_RESET:
      window_.drop_textures();
      window_.invalidate();
      return true;
    case SDL_RENDER_TARGETS_RESET:
      window_.invalidate();
      return true;
    default:
      return false;
  }
}

bool Events::key(const SDL_KeyboardEvent& e) {
  const SDL_Scancode sc = e.keysym.scancode;
  const Uint16 mod = e.keysym.mod;
  if (e.type == SDL_KEYDOWN) {
    any_key_ = true;
    // The key that puts the card away, and the key bound in the menu, are
    // nobody else's.
    if (card_ || binding_ >= 0) {
      swallowed_.insert(sc);
      if (e.repeat) return false;
      if (card_) {
        show_card(false);
      } else if (sc == SDL_SCANCODE_ESCAPE) {
        binding_ = -1;
        show_menu();
      } else if (host_key(sc, mod) != HostKey::none) {
        notice(std::string(SDL_GetScancodeName(sc)) + " is the host's key");
      } else {
        bind(SDL_GetScancodeName(sc));
      }
      return true;
    }
    // A key the game already holds stays the game's when a modifier joins it.
    const HostKey hk = keys_down_.count(sc) ? HostKey::none : host_key(sc, mod);
    if (hk != HostKey::none) {
      swallowed_.insert(sc);
      if (e.repeat) return false;
      return host_action(hk);
    }
    if (menu_ != Menu::closed) {
      swallowed_.insert(sc);
      return menu_key(sc);
    }
  } else if (swallowed_.erase(sc)) {
    return false;
  }
  if (covered()) return false;  // nothing reaches the game under the card or the menu
  int id = -1;
  const auto bound = bound_.find(sc);
  const bool as_bound =
      bound != bound_.end() && (!types(sc) || frame_.own_keyboard || keys_down_.count(sc));
  if (as_bound) {
    id = bound->second;
  } else {
    const auto codes = scancode_to_set1(sc);
    if (!codes) return false;
    id = set1_key_id(*codes);
  }
  if (e.type == SDL_KEYDOWN) {
    const std::uint8_t ch = as_bound ? 0 : layout_char(sc, SDL_GetKeyFromScancode(sc), mod);
    if (e.repeat) {
      if (keys_down_.count(sc)) keys_.repeat(id, ch);
    } else if (keys_down_.insert(sc).second) {
      keys_.press(id, ch);
    }
  } else if (keys_down_.erase(sc)) {
    keys_.release(id);  // Pause is never held: nothing
  }
  return false;
}

// True when the picture must be drawn whole again.
bool Events::window_event(const SDL_WindowEvent& e) {
  switch (e.event) {
    case SDL_WINDOWEVENT_FOCUS_LOST:
      release_everything();
      if (options_.pause_unfocused) {
        unfocused_ = true;
        set_paused();
      }
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      if (options_.pause_unfocused) {
        unfocused_ = false;
        set_paused();
      }
      break;
    case SDL_WINDOWEVENT_CLOSE:
      closed_ = true;
      break;
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
      return true;
    default:
      break;
  }
  return false;
}

void Events::release_everything() {
  keys_.release_all();
  keys_down_.clear();
  controllers_.forget_held();
}

// The screen as the PC shows it, in the first free quorvane-NNN.png.
void Events::screenshot() {
  for (int i = 0; i < 1000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "quorvane-%03d.png", i);
    std::error_code ec;
    if (std::filesystem::exists(name, ec)) continue;
    std::string error;
    const NewPng saved = write_png_new(name, render(frame_.screen()), error);
    if (saved == NewPng::taken) continue;  // a link of that name, perhaps dangling
    if (saved == NewPng::written) {
      if (frame_.retrace_us != emu::kNever) {
        report("saved %s (machine time %s)", name, script_seconds(frame_.retrace_us).c_str());
      } else {
        report("saved %s", name);
      }
    } else {
      report("%s", error.c_str());
    }
    return;
  }
}

}  // namespace host
