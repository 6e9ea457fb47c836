// The wave engine: a row of zebs, their bombs, the gun and its harpoon, one
// 18,000 us frame at a time, drawn straight into the frame buffer.
#include "game/wave.h"

#include "assets/sprites.h"
#include "base/state.h"
#include "gfx/blit.h"
#include "gfx/gfx.h"
#include "input/keyboard.h"
#include "input/timer.h"
#include "sound/effects.h"

namespace qv {

void (*waveprobe)(const WaveState&) = nullptr;

namespace {

constexpr std::int16_t kSpacing = 37;
constexpr std::int16_t kRightEdge = 285;
constexpr std::int16_t kLowestRow = 127;  // the step past it loses
constexpr std::int16_t kGunY = 165, kGunMax = 280;
constexpr std::int16_t kLaunchY = 145, kHarpoonGone = -19;
constexpr std::int16_t kCooldown = 26;
constexpr std::int32_t kFrameUs = 18000;

std::int16_t finish(WaveState& w, std::int16_t result) {
  w.over = true;
  if (waveprobe) waveprobe(w);
  return result;
}

void launch(WaveState& w, std::int16_t y) {
  w.harpx = static_cast<std::int16_t>(w.gunx + 10);
  w.harpy = y;
  if (snd) playsnd(twang.data());
}

}  // namespace

std::int16_t play(std::int16_t nzebs, std::int16_t maxbombs) {
  initvga();
  setpal(pal.data());
  fire = 0;
  right = 0;
  left = 0;

  WaveState w{};
  w.nzebs = nzebs;
  w.maxbombs = maxbombs;
  w.rowy = 0;
  w.dir = 1;
  w.first = 0;
  w.last = static_cast<std::int16_t>(nzebs - 1);
  w.gunx = 135;
  w.harpx = -1;
  for (std::int16_t i = 0; i < nzebs; ++i) {
    w.zx[i] = static_cast<std::int16_t>(kSpacing * i);
    w.zstat[i] = 0;
  }
  w.bombst.fill(-1);

  for (;;) {
    // Restart the stopwatch, advance the animation phase.
    sethtime();
    ++w.frame;
    if (++w.tick > 3) w.tick = 0;

    // Draw: zebs, bombs, gun, harpoon.
    for (std::int16_t i = w.first; i <= w.last; ++i)
      if (w.zstat[i] >= 0 && w.zstat[i] <= 5) putimage(w.zx[i], w.rowy, zeb[w.zstat[i]]);
    for (std::int16_t i = 0; i < nzebs; ++i)
      if (w.bombst[i] >= 0) putimage(w.bombx[i], w.bomby[i], ammo[w.bombst[i]]);
    putimage(w.gunx, kGunY, pc[0]);
    if (w.harpx >= 0) pi2(w.harpx, w.harpy, harpoon);

    // Move the zebs, sweep the hit sound down, pop and remove.
    std::uint8_t fnum = static_cast<std::uint8_t>(200 - 10 * w.sweep);
    for (std::int16_t i = w.first; i <= w.last; ++i) {
      w.zx[i] += w.dir;
      if (w.zstat[i] > 0 && snd) {
        modvoice(w.hitchan, fnum, 3);
        fnum = static_cast<std::uint8_t>(fnum - 10);
        ++w.sweep;
      }
      if (w.zstat[i] >= 1 && w.zstat[i] <= 5 && w.tick == 3) ++w.zstat[i];
      if (w.zstat[i] == 6) {
        stopvoice(w.hitchan);
        w.zstat[i] = -1;
        clear(w.zx[i], w.rowy, static_cast<std::int16_t>(w.zx[i] + 27),
              static_cast<std::int16_t>(w.rowy + 34));
        if (++w.kills == nzebs) return finish(w, -1);
        if (i == w.first)
          while (w.zstat[w.first] == -1) ++w.first;
        if (i == w.last)
          while (w.zstat[w.last] == -1) --w.last;
      }
    }

    // An edge steps the row down and turns it.
    if (w.zx[w.first] == 0 || w.zx[w.last] == kRightEdge) {
      w.rowy += 2;
      w.dir = static_cast<std::int16_t>(-w.dir);
      clear(0, static_cast<std::int16_t>(w.rowy - 2), 319, static_cast<std::int16_t>(w.rowy - 1));
      if (w.rowy > kLowestRow) {
        whitefade();
        return finish(w, w.kills);
      }
    }

    // The harpoon rises; one zeb at most is hit.
    if (w.harpx >= 0) {
      w.harpy -= 2;
      if (w.harpy == kHarpoonGone) w.harpx = -1;
      if (w.rowy - 10 < w.harpy && w.harpy < w.rowy + 35) {
        for (std::int16_t i = w.first; i <= w.last; ++i) {
          if (w.zx[i] - 10 < w.harpx && w.harpx < w.zx[i] + 27 && w.zstat[i] >= 0) {
            ++w.zstat[i];
            clear(w.harpx, w.harpy, static_cast<std::int16_t>(w.harpx + 11),
                  static_cast<std::int16_t>(w.harpy + 18));
            w.harpx = -1;
            if (snd) w.hitchan = playsnd(beep.data());
            w.sweep = 0;
            w.cooldown = kCooldown;
          }
        }
      }
    }

    // A zeb over the gun drops its bomb.
    for (std::int16_t i = w.first; i <= w.last; ++i) {
      if (w.zx[i] < w.gunx + 10 && w.zx[i] + 10 > w.gunx && w.bombst[i] == -1 &&
          w.nbombs < maxbombs && w.zstat[i] >= 0) {
        w.bombx[i] = static_cast<std::int16_t>(w.zx[i] + 10);
        w.bomby[i] = static_cast<std::int16_t>(w.rowy + 35);
        w.bombst[i] = 0;
        ++w.nbombs;
        if (snd) playsnd(slower.data());
      }
    }

    // The bombs fall; one that reaches the gun ends the wave.
    const std::uint8_t godnow = god;
    for (std::int16_t i = 0; i < nzebs; ++i) {
      if (w.bombst[i] < 0) continue;
      ++w.bomby[i];
      if (w.tick == 3 && ++w.bombst[i] == 4) w.bombst[i] = 0;
      if (w.bomby[i] > 200) {
        w.bombst[i] = -1;
        --w.nbombs;
      }
      if (w.bomby[i] > 147 && w.gunx - 10 < w.bombx[i] && w.bombx[i] < w.gunx + 34 && godnow == 0) {
        putimage(w.gunx, kGunY, pc[1]);
        whitefade();
        return finish(w, w.kills);
      }
    }

    // The gun moves, then a launch from the moved gun.
    if (left && w.gunx > 0) --w.gunx;
    if (right && w.gunx < kGunMax) ++w.gunx;
    if (left && right && w.nbombs >= 4 && w.cooldown == 0 && w.harpx == -1)
      launch(w, static_cast<std::int16_t>(w.rowy + 55));
    else if (fire && w.harpx == -1)
      launch(w, kLaunchY);

    // Cool down, then wait out the frame.
    if (w.cooldown > 0) --w.cooldown;
    if (waveprobe) waveprobe(w);
    while (gethtime() < kFrameUs) {
    }
  }
}

}  // namespace qv
