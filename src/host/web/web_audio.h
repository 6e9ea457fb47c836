// The sound card's output in the browser: the OPL renderer pulled by the
// page's audio node, kept a steady latency behind the PC's clock. Browsers
// let sound start only from a user's gesture; until then the writes only
// set the registers, which the chip is given when the sound begins.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/audio_sync.h"
#include "core/opl_render.h"

namespace host {

class WebAudio {
 public:
  void write(std::uint64_t t_us, std::uint8_t reg, std::uint8_t value);
  // Sound begins: `frames` samples a call at the renderer's rate. Writes
  // from then on reach the chip at their times.
  void begin(int frames);
  bool begun() const { return opl_ != nullptr; }
  // The next `frames` samples for machine time `now_us`.
  const std::int16_t* render(std::uint64_t now_us, int frames);
  static int rate() { return 49716; }
  // Samples the emulated chip has produced (the rest were its rests).
  std::uint64_t emulated() const { return opl_ ? opl_->emulated_samples() : 0; }

 private:
  std::array<std::uint8_t, 256> regs_{};
  std::unique_ptr<OplRenderer> opl_;
  std::unique_ptr<AudioSync> sync_;
  std::vector<std::int16_t> out_;
};

}  // namespace host
