#include "desktop/events.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/render.h"
#include "core/replay.h"
#include "core/report.h"
#include "desktop/input.h"

namespace host {

Events::Events(const Options& options, const Seams& seams, PcBridge& pc, Window& window,
               Audio& audio, const Frame& frame, const DesktopReplay* replay)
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
      }) {}

bool Events::handle(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:
      closed_ = true;
      return false;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      key(e.key);
      return false;
    case SDL_CONTROLLERDEVICEADDED:
      controllers_.added(e.cdevice.which);
      return false;
    case SDL_CONTROLLERDEVICEREMOVED:
      controllers_.removed(e.cdevice.which);
      return false;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      any_key_ |= controllers_.button(e.cbutton);
      return false;
    case SDL_CONTROLLERAXISMOTION:
      controllers_.axis(e.caxis);
      return false;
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

void Events::key(const SDL_KeyboardEvent& e) {
  const SDL_Scancode sc = e.keysym.scancode;
  const Uint16 mod = e.keysym.mod;
  if (e.type == SDL_KEYDOWN) {
    any_key_ = true;
    // A key the game already holds stays the game's when a modifier joins it.
    const HostKey hk = keys_down_.count(sc) ? HostKey::none : host_key(sc, mod);
    if (hk != HostKey::none) {
      swallowed_.insert(sc);
      if (e.repeat) return;
      if (hk == HostKey::screenshot) screenshot();
      if (hk == HostKey::save_replay && replay_) replay_->save();
      if (hk == HostKey::mute) {
        audio_.set_muted(!audio_.muted());
        report("sound %s", audio_.muted() ? "muted" : "on");
      }
      if (hk == HostKey::fullscreen) window_.toggle_fullscreen();
      return;
    }
  } else if (swallowed_.erase(sc)) {
    return;
  }
  const auto codes = scancode_to_set1(sc);
  if (!codes) return;
  const int id = set1_key_id(*codes);
  if (e.type == SDL_KEYDOWN) {
    const std::uint8_t ch = layout_char(sc, SDL_GetKeyFromScancode(sc), mod);
    if (e.repeat) {
      if (keys_down_.count(sc)) keys_.repeat(id, ch);
    } else if (keys_down_.insert(sc).second) {
      keys_.press(id, ch);
    }
  } else if (keys_down_.erase(sc)) {
    keys_.release(id);  // Pause is never held: nothing
  }
}

// True when the picture must be drawn whole again.
bool Events::window_event(const SDL_WindowEvent& e) {
  switch (e.event) {
    case SDL_WINDOWEVENT_FOCUS_LOST:
      release_everything();
      if (options_.pause_unfocused) {
        pc_.set_paused(true);
        audio_.set_paused(true);
      }
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      if (options_.pause_unfocused) {
        pc_.set_paused(false);
        audio_.set_paused(false);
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
