// A campaign of waves up the difficulty ladder.
#pragma once

#include <cstdint>

namespace qv {

void playgame(std::int16_t nzebs, std::int16_t maxbombs, std::int16_t wave);

// Read-only view for the entry and tests: when set, playgame calls it with
// the final score as a campaign ends, before the high-score screen. Null in
// the game.
extern void (*campaignprobe)(std::uint16_t score);

// Read-only view for the entry: when set, playgame calls it as a campaign
// begins with invulnerability on or from the warp screen. Null in the game.
extern void (*cheatprobe)(bool god, bool warped);

// One rung up the ladder (1, 1), (2, 1), (2, 2), (3, 1), ... (8, 8), which
// then holds.
void climb(std::int16_t& nzebs, std::int16_t& maxbombs);

}  // namespace qv
