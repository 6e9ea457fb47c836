#include "core/audio_sync.h"

#include <cmath>

namespace host {

namespace {
// Weight of each buffer's lag in the smoothed one: about eight buffers'
// memory, enough to see through a device that pulls two at a time.
constexpr double kSmoothing = 1.0 / 8;
}  // namespace

AudioSync::AudioSync(std::uint64_t latency_us, std::uint64_t band_us, std::uint64_t resync_us)
    : latency_us_(latency_us), band_us_(band_us), resync_us_(resync_us) {}

std::uint64_t AudioSync::start(std::uint64_t now_us, std::uint64_t position_us) {
  const std::uint64_t target = now_us > latency_us_ ? now_us - latency_us_ : 0;
  const double lag = static_cast<double>(position_us) - static_cast<double>(target);
  if (!started_ || std::fabs(lag) > static_cast<double>(resync_us_)) {
    if (started_) ++resyncs_;
    started_ = true;
    lag_ = 0;
    return target;
  }
  lag_ += (lag - lag_) * kSmoothing;
  if (std::fabs(lag_) <= static_cast<double>(band_us_)) return position_us;
  // Back to the middle of the band by the smoothed lag.
  const auto step = static_cast<std::int64_t>(std::llround(lag_));
  lag_ = 0;
  ++corrections_;
  const auto moved = static_cast<std::int64_t>(position_us) - step;
  return moved > 0 ? static_cast<std::uint64_t>(moved) : 0;
}

}  // namespace host
