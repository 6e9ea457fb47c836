// One wave of the game.
#pragma once

#include <array>
#include <cstdint>

namespace qv {

// The state of a wave; it lives in the call of play.
struct WaveState {
  std::int16_t nzebs, maxbombs;
  std::int16_t rowy, dir, first, last, gunx, harpx, harpy, nbombs, cooldown, kills, tick;
  std::uint8_t hitchan;
  std::int16_t sweep;
  std::array<std::int16_t, 8> zx, zstat;
  std::array<std::int16_t, 8> bombst, bombx, bomby;
  std::uint32_t frame;  // frames begun, 1 in the first
  bool over;            // set in the call made at a return
};

// -1 when the wave is won, otherwise the zebs removed in it.
std::int16_t play(std::int16_t nzebs, std::int16_t maxbombs);

// Read-only view for tests: when set, play calls it once a frame just before
// the frame's closing wait, and at each return. Null in the game.
extern void (*waveprobe)(const WaveState&);

}  // namespace qv
