// Waves on the headless PC: sprites of the tests' own, a scripted player that
// sets the key flags between frames, and the wave state of every frame.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "assets/sprites.h"
#include "dos.h"
#include "game/wave.h"
#include "input/keyboard.h"
#include "input/timer.h"
#include "shell/shell.h"
#include "support/harness.h"

namespace gametest {

// Inks of the sprites: zeb frame f in 40 + f, bomb frame f in 50 + f, the gun
// in 60 (61 when hit), the harpoon in 70. Margins of colour 0 wipe the
// previous image: the left and right columns of zebs and the gun, the top
// row of a bomb.
constexpr std::uint8_t kZebInk = 40, kBombInk = 50, kGunInk = 60, kHarpoonInk = 70;
constexpr int kZebW = 27, kZebH = 35, kGunW = 40, kGunH = 20, kBombW = 5, kBombH = 8;

inline std::vector<std::uint8_t> image(int w, int h, std::uint8_t ink, bool sides, bool top) {
  std::vector<std::uint8_t> img{static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(h), 0};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.push_back((sides && (x == 0 || x == w - 1)) || (top && y == 0) ? 0 : ink);
  return img;
}

// Installs the test sprites and a palette of distinct colours as the sprite store.
struct Sprites {
  std::array<std::vector<std::uint8_t>, 6> zebs;
  std::array<std::vector<std::uint8_t>, 4> bombs;
  std::array<std::vector<std::uint8_t>, 2> guns;
  std::vector<std::uint8_t> harp;
  std::array<std::uint8_t*, 6> zp{};
  std::array<std::uint8_t*, 4> bp{};
  std::array<std::uint8_t*, 2> gp{};

  Sprites() {
    for (int f = 0; f < 6; ++f) {
      zebs[f] = image(kZebW, kZebH, static_cast<std::uint8_t>(kZebInk + f), true, false);
      zp[f] = zebs[f].data();
    }
    for (int f = 0; f < 4; ++f) {
      bombs[f] = image(kBombW, kBombH, static_cast<std::uint8_t>(kBombInk + f), false, true);
      bp[f] = bombs[f].data();
    }
    for (int f = 0; f < 2; ++f) {
      guns[f] = image(kGunW, kGunH, static_cast<std::uint8_t>(kGunInk + f), true, false);
      gp[f] = guns[f].data();
    }
    harp = image(11, 19, kHarpoonInk, false, false);
    qv::zeb = zp.data();
    qv::ammo = bp.data();
    qv::pc = gp.data();
    qv::harpoon = harp.data();
    for (int i = 0; i < 768; ++i) qv::pal[i] = static_cast<std::uint8_t>((i * 7 + i / 3) % 64);
  }
};

struct Keys {
  bool fire = false, left = false, right = false;
};

// The player: sees the state at the end of frame k and holds keys for frame k + 1.
using Player = std::function<Keys(const qv::WaveState&)>;

inline Keys none(const qv::WaveState&) {
  return {};
}

// Keys that move the gun one step towards x.
inline Keys toward(const qv::WaveState& s, std::int16_t x) {
  Keys k;
  k.left = s.gunx > x;
  k.right = s.gunx < x;
  return k;
}

struct Wave {
  std::vector<qv::WaveState> frames;  // frame k at index k - 1, before its closing wait
  qv::WaveState last{};               // at the return
  std::int16_t result = 0;
  bool returned = false;
  std::vector<std::uint8_t> dac;  // the DAC once play has returned

  const qv::WaveState& at(std::uint32_t frame) const { return frames.at(frame - 1); }
  // Frames at whose end the row stood lower than at the end of the one before.
  std::vector<std::uint32_t> edges() const {
    std::vector<std::uint32_t> out;
    std::int16_t rowy = 0;
    for (const auto& f : frames) {
      if (f.rowy != rowy) out.push_back(f.frame);
      rowy = f.rowy;
    }
    return out;
  }
};

struct Options {
  std::int16_t nzebs = 1, maxbombs = 1;
  Player player = none;
  std::uint32_t stop_after = 0;  // ends the run after this frame (0: play to the end)
  std::function<void(const qv::WaveState&)> look;  // at each frame's end, before the player
};

namespace detail {
inline std::function<void(const qv::WaveState&)> probe;
inline void callprobe(const qv::WaveState& w) {
  probe(w);
}
}  // namespace detail

// Plays one wave on `pc` with the stopwatch armed.
inline Wave playwave(qvtest::Pc& pc, const Options& o) {
  Wave w;
  detail::probe = [&](const qv::WaveState& s) {
    if (s.over) {
      w.last = s;
      return;
    }
    w.frames.push_back(s);
    if (o.look) o.look(s);
    const Keys k = o.player(s);
    qv::fire = k.fire;
    qv::left = k.left;
    qv::right = k.right;
    if (o.stop_after != 0 && s.frame >= o.stop_after) dos::exit(0);
  };
  qv::waveprobe = detail::callprobe;
  pc.run([&] {
    qv::inittimer();
    w.result = qv::play(o.nzebs, o.maxbombs);
    w.returned = true;
    dos::outportb(0x3C7, 0);
    for (int i = 0; i < 768; ++i) w.dac.push_back(dos::inportb(0x3C9));
  });
  qv::waveprobe = nullptr;
  return w;
}

// Where a harpoon fired now meets the row: it is launched in the next frame
// from the gun as it stands (the player must not move it in that frame).
// Assumes no zeb pops meanwhile.
struct Shot {
  std::uint32_t frame = 0;  // 0: it meets none
  std::int16_t zeb = -1, zx = 0;
};

inline Shot aim(const qv::WaveState& s) {
  auto zx = s.zx;
  std::int16_t dir = s.dir, rowy = s.rowy, hy = 0;
  const std::int16_t hx = static_cast<std::int16_t>(s.gunx + 10);
  for (std::uint32_t f = s.frame + 1; f < s.frame + 200; ++f) {
    for (int i = s.first; i <= s.last; ++i) zx[i] = static_cast<std::int16_t>(zx[i] + dir);
    if (zx[s.first] == 0 || zx[s.last] == 285) {
      rowy = static_cast<std::int16_t>(rowy + 2);
      dir = static_cast<std::int16_t>(-dir);
      if (rowy > 127) return {};
    }
    if (f == s.frame + 1) {
      hy = 145;
      continue;
    }
    hy = static_cast<std::int16_t>(hy - 2);
    if (hy == -19) return {};
    if (rowy - 10 < hy && hy < rowy + 35) {
      for (int i = s.first; i <= s.last; ++i)
        if (s.zstat[i] >= 0 && zx[i] - 10 < hx && hx < zx[i] + 27)
          return {f, static_cast<std::int16_t>(i), zx[i]};
    }
  }
  return {};
}

inline bool popping(const qv::WaveState& s) {
  for (int i = 0; i < s.nzebs; ++i)
    if (s.zstat[i] > 0) return true;
  return false;
}

// Fires when no harpoon flies, no zeb pops and the shot will meet a zeb that `want` accepts.
inline bool shoot(const qv::WaveState& s, const std::function<bool(const Shot&)>& want) {
  if (s.harpx != -1 || popping(s)) return false;
  const Shot shot = aim(s);
  return shot.frame != 0 && want(shot);
}

// Number of pixels of colour `ink` in columns x1..x2 - 1 of rows y1..y2.
inline int count(const std::uint8_t* vram, int x1, int y1, int x2, int y2, std::uint8_t ink) {
  int n = 0;
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x < x2; ++x)
      if (y >= 0 && y < 200 && x >= 0 && x < 320 && vram[y * 320 + x] == ink) ++n;
  return n;
}

// Hunts the nearest live zeb: fires when the shot will hit, else moves under it.
inline Keys hunt(const qv::WaveState& s) {
  if (shoot(s, [](const Shot&) { return true; })) return Keys{true};
  int j = -1;
  for (int i = s.first; i <= s.last; ++i)
    if (s.zstat[i] == 0 && (j < 0 || std::abs(s.zx[i] - s.gunx) < std::abs(s.zx[j] - s.gunx)))
      j = i;
  if (j < 0) return {};
  return toward(s, static_cast<std::int16_t>(std::clamp(s.zx[j] - 2, 0, 280)));
}

// A campaign played by the probe: waves before `lose_at` (0-based) are won
// with god on, the lost one after `kills_in_lost` removals with god off.
// Each wave's end schedules a look at the screen that follows and a press of
// Ctrl; after the lost wave Enter and Space follow for the high-score screen.
struct CampaignPlan {
  int lose_at = 0;
  int kills_in_lost = 0;
  bool steer_god = true;  // false: god is left as it is and the waves are not played
};

struct CampaignRun {
  std::vector<std::pair<int, int>> waves;          // (nzebs, maxbombs) of each wave
  std::vector<qv::WaveState> ends;                 // the state at each return
  std::vector<std::vector<std::uint8_t>> screens;  // shown while waiting for fire
  std::vector<bool> kbint_on_screens;
};

inline void drivecampaign(qvtest::Pc& pc, CampaignRun& run, const CampaignPlan& plan) {
  detail::probe = [&pc, &run, plan](const qv::WaveState& s) {
    emu::Machine& m = emu::Machine::current();
    const int index = static_cast<int>(run.waves.size()) - (s.frame == 1 && !s.over ? 0 : 1);
    if (s.frame == 1 && !s.over) run.waves.emplace_back(s.nzebs, s.maxbombs);
    if (s.over) {
      run.ends.push_back(s);
      const std::uint64_t t = m.now();
      pc.host.at(t + qvtest::ms(100), [&run, &m](std::uint64_t, const emu::Screen& scr) {
        run.screens.emplace_back(scr.vram, scr.vram + 64000);
        run.kbint_on_screens.push_back(m.kbint_installed());
      });
      pc.host.add_key(t + qvtest::ms(200), 0x1D);
      pc.host.add_key(t + qvtest::ms(220), 0x9D);
      if (s.kills != s.nzebs) {  // lost: the high-score screen follows
        pc.host.add_key(t + qvtest::ms(400), 0x1C, 13);
        pc.host.add_key(t + qvtest::ms(420), 0x9C);
        pc.host.add_key(t + qvtest::ms(600), 0x39, ' ');
        pc.host.add_key(t + qvtest::ms(620), 0xB9);
      }
      return;
    }
    if (!plan.steer_god) return;
    Keys k;
    if (index < plan.lose_at) {
      qv::god = 1;
      k = hunt(s);
    } else if (s.kills < plan.kills_in_lost || popping(s)) {
      qv::god = 1;
      if (s.kills < plan.kills_in_lost && !popping(s)) k = hunt(s);
    } else {
      qv::god = 0;  // and wait for a bomb
    }
    qv::fire = k.fire;
    qv::left = k.left;
    qv::right = k.right;
  };
  qv::waveprobe = detail::callprobe;
}

}  // namespace gametest
