// The desktop's volume: a gain on the rendered sound, and its steps.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace host {

constexpr int kVolumeStep = 10;  // percent a key press

// The volume after one step down (dir < 0) or up, within 0..100.
constexpr int volume_step(int percent, int dir) {
  return std::clamp(percent + (dir < 0 ? -kVolumeStep : kVolumeStep), 0, 100);
}

// Scales n samples to `percent` (100 leaves them as they are).
inline void apply_volume(std::int16_t* s, std::size_t n, int percent) {
  if (percent >= 100) return;
  const int g = std::max(percent, 0) * 32768 / 100;
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<std::int16_t>((s[i] * g) >> 15);
}

}  // namespace host
