// A player of a whole campaign for the replay tests: it wins `wins` waves,
// aiming each harpoon and moving the gun out from under every falling bomb,
// then stands still and lets the row's bomb find the gun.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "game/wave.h"

namespace qvtest {

struct Held {
  bool fire = false, left = false, right = false;
  bool operator==(const Held&) const = default;
};

struct CampaignPlayer {
  int wins = 2;
  int won = 0;  // waves won so far (counted by over())

  // The keys to hold after the frame `s` ends.
  Held want(const qv::WaveState& s) const {
    Held h;
    if (won >= wins) return h;
    // A bomb hits the gun at gunx - 10 < x < gunx + 34; keep 4 pixels clear.
    for (int i = 0; i < s.nzebs; ++i) {
      if (s.bombst[i] < 0) continue;
      const int x = s.bombx[i];
      if (!(s.gunx - 14 < x && x < s.gunx + 38)) continue;
      const int right_to = x + 15, left_to = x - 39;
      const bool can_right = right_to <= 280, can_left = left_to >= 0;
      const bool go_right =
          can_right && (!can_left || std::abs(right_to - s.gunx) <= std::abs(left_to - s.gunx));
      h.right = go_right;
      h.left = !go_right;
      return h;
    }
    // Otherwise under the place where a harpoon launched now meets a zeb
    // (it rises 2 pixels a frame to the row's lower edge while the zeb moves
    // one), and fire from there.
    const int frames = (145 - (s.rowy + 34)) / 2;
    int best = -1;
    for (int i = s.first; i <= s.last; ++i) {
      if (s.zstat[i] != 0) continue;
      const int to = s.zx[i] + frames * s.dir - 2;
      if (to < 0 || to > 280) continue;
      if (best < 0 || std::abs(to - s.gunx) < std::abs(best - s.gunx)) best = to;
    }
    if (best < 0) return h;
    h.left = s.gunx > best + 2;
    h.right = s.gunx < best - 2;
    h.fire = !h.left && !h.right && s.harpx < 0;
    return h;
  }

  // At the wave's return: counts a won wave.
  void over(const qv::WaveState& s) {
    if (s.kills == s.nzebs) ++won;
  }
};

}  // namespace qvtest
