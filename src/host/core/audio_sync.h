// Keeps a sound renderer a steady latency behind the PC's clock, whatever
// the audio device's own clock does: a little fast, a little slow, or in
// bursts of buffers.
#pragma once

#include <cstdint>

namespace host {

class AudioSync {
 public:
  // `latency_us` behind the PC; corrected when the smoothed lag leaves
  // +-band_us; a lag beyond resync_us (a stall, the first buffer) is cut at once.
  explicit AudioSync(std::uint64_t latency_us, std::uint64_t band_us = 3000,
                     std::uint64_t resync_us = 40000);

  // At the start of a buffer: the PC's time and the renderer's position;
  // returns the position to render from. A correction moves only the
  // timeline the writes are placed on, never the sound itself, so it makes
  // no click: writes take effect up to a few milliseconds early or late.
  std::uint64_t start(std::uint64_t now_us, std::uint64_t position_us);

  std::uint64_t latency_us() const { return latency_us_; }
  int corrections() const { return corrections_; }
  int resyncs() const { return resyncs_; }

 private:
  std::uint64_t latency_us_, band_us_, resync_us_;
  double lag_ = 0;  // smoothed position less target, us
  bool started_ = false;
  int corrections_ = 0, resyncs_ = 0;
};

}  // namespace host
