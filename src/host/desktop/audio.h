// The sound card's output: the OPL renderer pulled by SDL's audio thread,
// kept a fixed latency behind the PC's clock.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/audio_sync.h"
#include "core/opl_render.h"
#include "desktop/bridge.h"
#include "desktop/seams.h"

namespace host {

class Audio {
 public:
  Audio(PcBridge& pc, const Seams& seams) : pc_(pc), seams_(seams) {}
  ~Audio() { close(); }
  Audio(const Audio&) = delete;
  Audio& operator=(const Audio&) = delete;

  // Opens the default output, paused; false when there is none (the PC then has no card).
  bool open();
  void close();
  // The renderer the PC's card writes to; null until open() succeeds.
  OplRenderer* renderer() { return opl_.get(); }
  bool opened() const { return device_ != 0; }
  void set_paused(bool paused);
  // A fresh sound card for a fresh power-on, from machine time 0.
  void restart();

  bool muted() const { return muted_; }
  void set_muted(bool muted) { muted_ = muted; }
  int volume() const { return volume_; }
  void set_volume(int percent) { volume_ = percent; }

 private:
  static void callback(void* user, Uint8* stream, int len);

  PcBridge& pc_;
  const Seams& seams_;
  SDL_AudioDeviceID device_ = 0;
  std::unique_ptr<OplRenderer> opl_;
  AudioSync sync_{0};
  std::atomic<bool> muted_{false};
  std::atomic<int> volume_{100};  // percent
};

}  // namespace host
