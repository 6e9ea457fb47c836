// artgen: draws the first version of the game's art (palettes, sprites,
// title, logo, story background) with shapes and shading, and writes it as
// the art folder. Run by hand: artgen ART_DIR [PREVIEW.png]. The PNG files
// are the sources from then on; edit those, not this.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "datafile.h"

namespace {

using qvtools::Bytes;
using qvtools::Pal6;
using qvtools::Picture;

constexpr double kPi = 3.14159265358979323846;

double clamp01(double v) {
  return v < 0 ? 0 : v > 1 ? 1 : v;
}
double lerp(double a, double b, double t) {
  return a + (b - a) * t;
}
double smooth(double e0, double e1, double x) {
  const double t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}

// ---- Palettes -------------------------------------------------------------

struct Rgb {
  double r, g, b;
};

// Entries [start, start + n) along a gradient through the given stops.
void ramp(Pal6& pal, int start, int n, std::initializer_list<Rgb> stops) {
  const std::vector<Rgb> s(stops);
  for (int i = 0; i < n; ++i) {
    const double t = n == 1 ? 0 : static_cast<double>(i) / (n - 1) * (s.size() - 1);
    const std::size_t k = std::min(static_cast<std::size_t>(t), s.size() - 2);
    const double f = t - k;
    const Rgb c{lerp(s[k].r, s[k + 1].r, f), lerp(s[k].g, s[k + 1].g, f),
                lerp(s[k].b, s[k + 1].b, f)};
    pal[3 * (start + i)] = static_cast<std::uint8_t>(std::lround(std::clamp(c.r, 0.0, 63.0)));
    pal[3 * (start + i) + 1] = static_cast<std::uint8_t>(std::lround(std::clamp(c.g, 0.0, 63.0)));
    pal[3 * (start + i) + 2] = static_cast<std::uint8_t>(std::lround(std::clamp(c.b, 0.0, 63.0)));
  }
}

// Where the materials live in a palette: 16-entry ramps, dark to light.
struct Ramps {
  int red, gold, grey, green, steel, brown, fire, purple, cyan, pink, smoke;
};

// The game palette.
constexpr Ramps kGame{32, 48, 16, 64, 80, 96, 112, 128, 144, 176, 1};
Pal6 gamepal() {
  Pal6 p{};
  ramp(p, 1, 15, {{4, 3, 6}, {16, 14, 18}, {40, 38, 40}});  // smoke
  ramp(p, 16, 16, {{2, 2, 3}, {32, 32, 34}, {63, 63, 63}});
  ramp(p, 32, 16, {{8, 0, 2}, {36, 3, 5}, {56, 10, 8}, {63, 44, 36}});
  ramp(p, 48, 16, {{10, 5, 0}, {40, 26, 2}, {60, 50, 8}, {63, 63, 44}});
  ramp(p, 64, 16, {{2, 7, 2}, {12, 30, 8}, {30, 52, 14}, {54, 63, 40}});
  ramp(p, 80, 16, {{2, 4, 9}, {12, 20, 32}, {28, 40, 52}, {56, 60, 63}});
  ramp(p, 96, 16, {{7, 3, 1}, {26, 14, 5}, {44, 30, 12}, {60, 50, 32}});
  ramp(p, 112, 16, {{18, 0, 0}, {52, 10, 0}, {63, 36, 0}, {63, 58, 16}, {63, 63, 54}});
  ramp(p, 128, 16, {{4, 2, 8}, {16, 10, 26}, {32, 24, 46}, {56, 52, 63}});
  ramp(p, 144, 16, {{0, 6, 10}, {6, 30, 40}, {20, 52, 60}, {54, 63, 63}});
  ramp(p, 160, 16, {{14, 4, 0}, {50, 22, 2}, {63, 40, 10}, {63, 58, 36}});
  ramp(p, 176, 16, {{10, 0, 4}, {40, 10, 22}, {60, 36, 46}, {63, 56, 58}});
  ramp(p, 192, 16, {{0, 0, 12}, {10, 14, 40}, {40, 46, 63}});
  ramp(p, 208, 16, {{0, 10, 8}, {10, 36, 28}, {44, 63, 56}});
  // 224 and 225 are driven by the white flash at the end of a lost wave.
  return p;
}

// The title palette. The story screen shows only 0..22 and 132..255 of it
// (23..31 become its text greys, 32..131 its bars), so the story background
// keeps to those; 32..131 are the title's sky.
constexpr Ramps kTitle{132, 148, 164, 196, 164, 212, 228, 180, 164, 132, 180};
constexpr int kSky2 = 1, kText2 = 23, kTitleSky = 32, kNight = 180, kLights = 244;
Pal6 titlepal() {
  Pal6 p{};
  ramp(p, kSky2, 22, {{1, 1, 5}, {5, 4, 14}, {14, 6, 20}, {28, 10, 16}});
  // The notice "GOD MODE ON" is drawn in these, top glyph row to bottom.
  ramp(p, kText2, 9, {{63, 63, 63}, {63, 60, 44}, {63, 52, 24}});
  ramp(
      p, kTitleSky, 100,
      {{1, 1, 6}, {4, 3, 16}, {12, 6, 26}, {28, 10, 32}, {48, 16, 28}, {60, 32, 22}, {63, 50, 28}});
  ramp(p, 132, 16, {{8, 0, 2}, {36, 3, 5}, {56, 10, 8}, {63, 44, 36}});
  ramp(p, 148, 16, {{10, 5, 0}, {40, 26, 2}, {60, 50, 8}, {63, 63, 44}});
  ramp(p, 164, 16, {{2, 2, 4}, {22, 24, 30}, {44, 46, 52}, {63, 63, 63}});
  ramp(p, 180, 16, {{0, 0, 2}, {5, 4, 11}, {12, 9, 20}, {22, 16, 30}});
  ramp(p, 196, 16, {{2, 7, 2}, {12, 30, 8}, {30, 52, 14}, {54, 63, 40}});
  ramp(p, 212, 16, {{6, 3, 1}, {24, 13, 5}, {42, 28, 12}, {60, 50, 32}});
  ramp(p, 228, 16, {{16, 2, 0}, {46, 10, 0}, {63, 34, 0}, {63, 56, 20}});
  ramp(p, kLights, 12, {{16, 14, 8}, {44, 40, 22}, {63, 63, 48}});
  return p;
}

// ---- Canvas ---------------------------------------------------------------

struct Canvas {
  int w, h;
  Bytes px;
  Canvas(int width, int height) : w(width), h(height), px(static_cast<std::size_t>(w) * h, 0) {}
  bool in(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h; }
  std::uint8_t at(int x, int y) const { return in(x, y) ? px[y * w + x] : 0; }
  void set(int x, int y, int c) {
    if (in(x, y)) px[y * w + x] = static_cast<std::uint8_t>(c);
  }
  Picture picture() const { return Picture{w, h, px}; }
};

// Ramp entry for a shade t in 0..1; `d` nudges it (ordered dither).
int shade(int ramp, double t, double d = 0) {
  return ramp + std::clamp(static_cast<int>(std::floor(clamp01(t) * 15 + 0.5 + d)), 0, 15);
}
double bayer(int x, int y) {
  static const int m[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  return (m[y & 3][x & 3] + 0.5) / 16 - 0.5;
}

struct Rng {
  std::uint32_t s;
  double next() {
    s ^= s << 13, s ^= s >> 17, s ^= s << 5;
    return (s & 0xFFFFFF) / 16777216.0;
  }
};

double seglen(double ax, double ay, double bx, double by, double px, double py) {
  const double dx = bx - ax, dy = by - ay;
  const double t = clamp01(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy + 1e-12));
  return std::hypot(px - ax - t * dx, py - ay - t * dy);
}

// A light from the upper left for a surface normal.
double light(double nx, double ny, double nz) {
  const double lx = -0.5, ly = -0.6, lz = 0.62;
  const double ll = std::sqrt(lx * lx + ly * ly + lz * lz);
  const double d = (nx * lx + ny * ly + nz * lz) / ll;
  // Highlight: the reflection of the light towards the viewer.
  const double rz = 2 * d * nz - lz / ll;
  return 0.2 + 0.72 * std::max(0.0, d) + 0.35 * std::pow(std::max(0.0, rz), 14);
}

// A star burst: brightness 0..1 at distance r, angle a, for size `size`.
double burst(double dx, double dy, double size, int points, double phase) {
  const double r = std::hypot(dx, dy), a = std::atan2(dy, dx);
  const double reach =
      size * (0.45 + 0.55 * std::pow(std::fabs(std::cos(points * 0.5 * a + phase)), 3));
  return r < reach ? 1 - r / reach : 0;
}

// ---- Zeb: a hot-air balloon with a face ------------------------------------
// Drawn in sprite units (a 27 x 35 box); `ox`, `oy` and `s` place it.

constexpr double kZcx = 13.5;              // centre line
constexpr double kZr = 12.2, kZcy = 12.2;  // the round top
constexpr double kZthroat = 23.6;          // bottom of the envelope

// Half width of the envelope at height v (negative outside).
double zebhw(double v, double squash) {
  if (v < 0 || v > kZthroat) return -1;
  if (v <= kZcy) {
    const double dy = (v - kZcy) / squash;
    return kZr * std::sqrt(std::max(0.0, 1 - dy * dy / (kZr * kZr))) * (2 - squash);
  }
  const double t = (v - kZcy) / (kZthroat - kZcy);
  return (3.0 + (kZr - 3.0) * std::pow(std::max(0.0, 1 - t * t), 0.85)) * (2 - squash);
}

struct ZebLook {
  int stage = 0;        // 0 intact, 1 just hit
  double squash = 1.0;  // < 1 wider and lower
  bool basket = true;
};

// Envelope, face, ropes, basket and its passenger.
void drawzeb(Canvas& c, const Ramps& R, double ox, double oy, double s, const ZebLook& look,
             bool dither) {
  const int x0 = static_cast<int>(std::floor(ox)), y0 = static_cast<int>(std::floor(oy));
  const int x1 = static_cast<int>(std::ceil(ox + 27 * s)),
            y1 = static_cast<int>(std::ceil(oy + 35 * s));
  Canvas env(c.w, c.h);  // 1 where envelope
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const double u = (x + 0.5 - ox) / s, v = (y + 0.5 - oy) / s;
      const double d = dither ? bayer(x, y) * 0.8 : 0;
      int col = -1;
      const double hw = zebhw(v, look.squash);
      // Ropes and basket first; the envelope covers them where they meet.
      if (look.basket) {
        if (seglen(9.8, 22.6, 11.0, 29.2, u, v) < 0.55 ||
            seglen(17.2, 22.6, 16.0, 29.2, u, v) < 0.55)
          col = shade(R.brown, 0.45, d);
        // The passenger: a little green creature peering over the rim.
        const double hx = (u - kZcx) / 2.5, hy = (v - 27.6) / 2.0;
        if (hx * hx + hy * hy < 1) {
          const double nz = std::sqrt(std::max(0.0, 1 - hx * hx - hy * hy));
          col = shade(R.green, light(hx, hy, nz), d);
          if (std::hypot(u - 12.4, v - 27.3) < 0.75 || std::hypot(u - 14.6, v - 27.3) < 0.75)
            col = shade(R.grey, look.stage ? 1.0 : 0.95);
          if (look.stage == 0 &&
              (std::hypot(u - 12.6, v - 27.6) < 0.35 || std::hypot(u - 14.8, v - 27.6) < 0.35))
            col = shade(R.grey, 0.05);
        }
        if (seglen(12.0, 25.8, 11.0, 24.4, u, v) < 0.4 ||
            seglen(15.0, 25.8, 16.0, 24.4, u, v) < 0.4)
          col = shade(R.green, 0.6, d);
        if (u > 9 && u < 18 && v > 29 && v < 35) {
          const int wx = static_cast<int>(std::floor(u)), wy = static_cast<int>(std::floor(v));
          double t = 0.42 + 0.14 * ((wx + wy) & 1) - 0.02 * (u - kZcx);
          if (v < 30) t = 0.8;
          if (v > 34) t = 0.25;
          col = shade(R.brown, t, d);
        }
      }
      if (hw >= 0 && std::fabs(u - kZcx) < hw) {
        const double nx = (u - kZcx) / hw;
        const double ny = (v - 11.0) / 15.0;
        const double nz = std::sqrt(std::max(0.02, 1 - nx * nx - ny * ny * 0.6));
        const double lit = light(nx, ny * 0.8, nz);
        const double lon = std::asin(std::clamp(nx, -1.0, 1.0));
        const int gore = std::clamp(static_cast<int>((lon + kPi / 2) / (kPi / 5)), 0, 4);
        int ramp = gore % 2 ? R.gold : R.red;
        double t = lit * (gore % 2 ? 0.9 : 1.0);
        if (v > kZthroat - 2.0) ramp = R.brown, t = lit * 0.7;  // the load ring
        col = shade(ramp, t, d);
        env.set(x, y, 1);
        // The face, on the middle gore.
        if (look.stage == 0) {
          if (std::hypot((u - 10.0) / 1.35, (v - 10.6) / 1.8) < 1 ||
              std::hypot((u - 17.0) / 1.35, (v - 10.6) / 1.8) < 1)
            col = shade(R.grey, 0.97);
          if (std::hypot(u - 10.6, v - 11.3) < 0.8 || std::hypot(u - 16.4, v - 11.3) < 0.8)
            col = shade(R.grey, 0.02);
          if (seglen(7.7, 7.4, 11.8, 9.0, u, v) < 0.6 || seglen(19.3, 7.4, 15.2, 9.0, u, v) < 0.6)
            col = shade(R.red, 0.02);
          const double m = (u - kZcx) / 4.8;
          if (std::fabs(m) < 1) {
            const double top = 14.4 + 0.6 * (1 - m * m), bot = 14.7 + 2.4 * (1 - m * m);
            if (v > top && v < bot) {
              col = shade(R.red, 0.0);
              if (v < top + 1.0 && std::fmod(u - 8.7 + 100, 1.9) < 1.0) col = shade(R.grey, 0.95);
            }
          }
        } else {
          // Hit: eyes wide open, mouth an O.
          if (std::hypot((u - 10.0) / 1.8, (v - 10.0) / 2.1) < 1 ||
              std::hypot((u - 17.0) / 1.8, (v - 10.0) / 2.1) < 1)
            col = shade(R.grey, 1.0);
          if (std::hypot(u - 10.0, v - 10.2) < 0.7 || std::hypot(u - 17.0, v - 10.2) < 0.7)
            col = shade(R.grey, 0.02);
          if (seglen(7.8, 6.6, 11.6, 6.2, u, v) < 0.55 || seglen(19.2, 6.6, 15.4, 6.2, u, v) < 0.55)
            col = shade(R.red, 0.02);
          if (std::hypot((u - kZcx) / 1.9, (v - 15.8) / 1.7) < 1) col = shade(R.red, 0.0);
        }
      }
      if (col >= 0) c.set(x, y, col);
    }
  // A dark rim where the envelope meets the background, so it reads on black.
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      if (!env.at(x, y)) continue;
      if (!env.at(x - 1, y) || !env.at(x + 1, y) || !env.at(x, y - 1) || !env.at(x, y + 1)) {
        const int v = c.at(x, y);
        for (int r : {R.red, R.gold, R.brown})
          if (v >= r && v < r + 16) c.set(x, y, r + std::max(1, (v - r) * 45 / 100));
      }
    }
}

// The popping frames 2..5: shreds of cloth flying out, a flash, then smoke.
void drawpop(Canvas& c, const Ramps& R, int stage) {
  const double t = (stage - 1) / 4.0;  // 0.25 .. 1
  // Flash and smoke.
  for (int y = 0; y < c.h; ++y)
    for (int x = 1; x < c.w - 1; ++x) {
      const double dx = x + 0.5 - kZcx, dy = y + 0.5 - 12.0;
      const double r = std::hypot(dx, dy);
      if (stage == 2) {
        const double b = burst(dx, dy, 12.5, 8, 0.3);
        if (b > 0) c.set(x, y, b > 0.55 ? shade(R.grey, 1.0) : shade(R.fire, 0.35 + b * 1.2));
      } else {
        // Smoke: a few puffs that swell and thin out.
        double dens = 0;
        for (int k = 0; k < 6; ++k) {
          const double a = k * kPi / 3 + stage * 0.4;
          const double spread = 2.0 + 5.0 * t, pr = 2.6 + 3.2 * t;
          const double qx = dx - std::cos(a) * spread, qy = dy - std::sin(a) * spread + 2 * t;
          dens = std::max(dens, 1 - std::hypot(qx, qy) / pr);
        }
        dens = std::max(dens, 1 - r / (3.0 + 3.0 * t));
        const double fade = dens * (1.25 - t) + bayer(x, y) * (stage == 5 ? 0.5 : 0.15);
        if (fade > 0.18) c.set(x, y, shade(R.smoke, 0.15 + fade * 0.8));
        if (stage == 3 && std::fabs(r - 11.0) < 0.8 && std::sin(std::atan2(dy, dx) * 7) > 0)
          c.set(x, y, shade(R.fire, 0.55));
      }
    }
  // Shreds.
  Rng rng{0x5eb5u};
  for (int k = 0; k < 20; ++k) {
    const double a = k * 2 * kPi / 20 + (rng.next() - 0.5) * 0.5;
    const double v = 0.7 + 0.5 * rng.next();
    const bool gold = k % 2;
    const double r = 4 + 10.5 * v * t;
    const double px = kZcx + std::cos(a) * r, py = 12.0 + std::sin(a) * r * 1.1 + 7 * t * t;
    const int sz = stage <= 3 ? 2 : 1;
    const double bright = 1.05 - 0.6 * t;
    if (stage == 5 && k % 3) continue;
    for (int yy = 0; yy < sz; ++yy)
      for (int xx = 0; xx < sz + (stage == 2); ++xx) {
        const int x = static_cast<int>(px) + xx, y = static_cast<int>(py) + yy;
        if (x < 1 || x > c.w - 2 || y < 0 || y >= c.h) continue;
        c.set(x, y, shade(gold ? R.gold : R.red, bright * (yy ? 0.6 : 0.9)));
      }
  }
  // The basket drops out of the box.
  if (stage <= 4) {
    const int drop = (stage - 1) * 2;
    for (int y = 29 + drop; y < 35; ++y)
      for (int x = 9; x < 18; ++x) {
        double tt = 0.42 + 0.14 * ((x + y) & 1);
        if (y == 29 + drop) tt = 0.75;
        c.set(x, y, shade(R.brown, tt * (1.1 - t * 0.4)));
      }
    // The passenger's wide eyes over the rim.
    const int ey = 27 + drop;
    for (int x : {12, 14}) c.set(x, ey, shade(R.grey, 1.0));
    for (int x = 11; x <= 15; ++x) c.set(x, ey + 1, shade(R.green, 0.5));
  }
}

Picture zebframe(int stage) {
  Canvas c(27, 35);
  if (stage == 0) {
    drawzeb(c, kGame, 0, 0, 1, ZebLook{}, false);
  } else if (stage == 1) {
    ZebLook look;
    look.stage = 1;
    look.squash = 0.96;
    drawzeb(c, kGame, 0, 0.6, 1, look, false);
    // The puncture, low on the envelope.
    for (int y = 14; y < 26; ++y)
      for (int x = 8; x < 20; ++x) {
        const double b = burst(x + 0.5 - kZcx, y + 0.5 - 20.5, 4.2, 6, 0.0);
        if (b > 0) c.set(x, y, b > 0.5 ? shade(kGame.grey, 1.0) : shade(kGame.fire, 0.5 + b));
      }
  } else {
    drawpop(c, kGame, stage);
  }
  for (int y = 0; y < c.h; ++y) c.set(0, y, 0), c.set(c.w - 1, y, 0);
  return c.picture();
}

// ---- Bomb, harpoon, gun -------------------------------------------------------

Picture bombframe(int frame) {
  Canvas c(11, 18);
  const double cx = 5.5, cy = 12.4, r = 4.9;
  for (int y = 5; y < 18; ++y)
    for (int x = 0; x < 11; ++x) {
      const double nx = (x + 0.5 - cx) / r, ny = (y + 0.5 - cy) / r;
      const double q = nx * nx + ny * ny;
      if (q >= 1) continue;
      const double nz = std::sqrt(1 - q);
      double t = light(nx, ny, nz);
      int ramp = kGame.purple;
      // Three painted stripes, a third of a turn apart, a quarter of that a frame.
      const double lon = std::atan2(nx, nz);
      for (int m = 0; m < 3; ++m) {
        double a = lon - (frame * kPi / 6 + m * 2 * kPi / 3);
        a = std::remainder(a, 2 * kPi);
        if (std::fabs(a) < 0.32) ramp = kGame.red, t = t * 1.1;
      }
      if (q > 0.78) t *= 0.55;
      c.set(x, y, shade(ramp, t));
    }
  // Fuse cap and fuse.
  for (int x = 4; x <= 6; ++x)
    c.set(x, 6, shade(kGame.grey, x == 4 ? 0.8 : 0.55)), c.set(x, 7, shade(kGame.grey, 0.4));
  c.set(5, 5, shade(kGame.brown, 0.6));
  c.set(6, 4, shade(kGame.brown, 0.7));
  c.set(6, 3, shade(kGame.brown, 0.5));
  // The spark at its end, flickering.
  static const int sparks[4][9][2] = {
      {{7, 2}, {7, 1}, {6, 2}, {8, 2}, {7, 3}, {-1, 0}},
      {{7, 2}, {6, 1}, {8, 1}, {8, 3}, {9, 2}, {-1, 0}},
      {{7, 2}, {7, 1}, {6, 2}, {8, 2}, {6, 1}, {8, 1}, {9, 3}, {5, 1}, {-1, 0}},
      {{7, 2}, {8, 1}, {-1, 0}},
  };
  for (int i = 0; i < 9 && sparks[frame][i][0] >= 0; ++i)
    c.set(sparks[frame][i][0], sparks[frame][i][1],
          i == 0 ? shade(kGame.grey, 1.0) : shade(kGame.fire, i < 3 ? 0.85 : 0.6));
  for (int x = 0; x < 11; ++x) c.set(x, 0, 0);
  return c.picture();
}

// The harpoon: barbed head, steel shaft, rope. Its shaft is column 7, so it
// leaves the gun's barrel (launched at gun x + 10; the barrel is at gun x + 17).
// It is never erased in flight: every column leaves a streak of its two lowest
// pixels, so only the shaft's rope is bright there and the head's sides are dark.
Picture harpoonimage() {
  Canvas c(10, 19);
  const int sx = 7;
  static const int head[5][5] = {
      {0, 0, 15, 0, 0},   //
      {0, 11, 15, 8, 0},  //
      {0, 3, 13, 3, 0},   //
      {4, 2, 12, 2, 3},   //
      {2, 0, 11, 0, 1},   //
  };
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x)
      if (head[y][x]) c.set(sx - 2 + x, y, kGame.grey + head[y][x]);
  for (int y = 5; y < 13; ++y) c.set(sx, y, kGame.grey + (y % 2 ? 11 : 9));
  c.set(sx, 13, kGame.brown + 13);
  for (int y = 14; y < 19; ++y) c.set(sx, y, kGame.brown + (y % 2 ? 10 : 7));
  return c.picture();
}

constexpr int kGunW = 35, kGunH = 35, kGunCx = 17;

void drawgun(Canvas& c, const Ramps& R, int ox, int oy, bool hot) {
  auto put = [&](int x, int y, int ramp, double t) {
    if (hot) {
      // Glowing metal: the shade picks a point on the fire ramp.
      ramp = R.fire;
      t = 0.15 + t * 0.8;
    }
    c.set(ox + x, oy + y, shade(ramp, t));
  };
  // Treads: a long rounded hull with wheels.
  for (int y = 25; y < 35; ++y)
    for (int x = 1; x < 34; ++x) {
      const double dy = (y + 0.5 - 30.0) / 5.0;
      const double ends = std::max(0.0, std::fabs(x + 0.5 - kGunCx) - 12.0) / 5.0;
      if (dy * dy + ends * ends >= 1) continue;
      double t = 0.18 + 0.1 * (1 - std::fabs(dy));
      if (y == 25 || y == 34) t = ((x + (y == 25 ? 0 : 1)) % 3 == 0) ? 0.5 : 0.3;
      put(x, y, R.grey, t);
    }
  for (int wx : {6, 12, 17, 22, 28}) {
    for (int y = 27; y < 33; ++y)
      for (int x = wx - 3; x <= wx + 3; ++x) {
        const double d = std::hypot(x - wx, y + 0.5 - 30.0);
        if (d < 2.6) put(x, y, R.grey, d < 1.0 ? 0.75 : 0.35 + 0.25 * (wx - x + 3) / 6.0);
      }
  }
  // Deck with a hazard stripe.
  for (int x = 4; x < 31; ++x) {
    put(x, 24, R.grey, 0.55);
    put(x, 25, ((x / 2) % 2) ? R.gold : R.grey, ((x / 2) % 2) ? 0.8 : 0.12);
  }
  // The dome, with the gunner's visor.
  for (int y = 13; y < 25; ++y)
    for (int x = 5; x < 30; ++x) {
      const double nx = (x + 0.5 - 17.5) / 11.5, ny = (y + 0.5 - 24.5) / 11.0;
      const double q = nx * nx + ny * ny;
      if (q >= 1) continue;
      double t = light(nx, ny, std::sqrt(1 - q));
      if (q > 0.82) t *= 0.6;
      put(x, y, R.steel, t);
      if (y >= 17 && y <= 19 && std::fabs(x + 0.5 - 17.5) < 7.5) {
        const double g = y == 17 ? 0.95 : y == 18 ? 0.7 : 0.45;
        put(x, y, R.cyan, g - 0.03 * std::fabs(x + 0.5 - 15.0));
      }
    }
  for (int x : {8, 27}) put(x, 22, R.steel, 0.9);
  // Barrel: a steel tube, widening at the muzzle.
  for (int y = 1; y < 16; ++y)
    for (int x = 14; x <= 20; ++x) {
      const bool muzzle = y <= 2;
      if (!muzzle && (x < 15 || x > 19)) continue;
      const double nx = (x + 0.5 - kGunCx - 0.5) / (muzzle ? 3.5 : 2.5);
      double t = light(nx, -0.1, std::sqrt(std::max(0.0, 1 - nx * nx)));
      if (y == 8 || y == 9) t *= 0.6;  // a band
      put(x, y, R.steel, t);
    }
  put(kGunCx, 0, R.grey, 0.2);
}

Picture gunimage(bool hit) {
  Canvas c(kGunW, kGunH);
  drawgun(c, kGame, 0, 0, hit);
  if (hit) {
    // Burst over the barrel and dome, and sparks flying.
    for (int y = 0; y < kGunH; ++y)
      for (int x = 1; x < kGunW - 1; ++x) {
        const double b = burst(x + 0.5 - kGunCx, y + 0.5 - 15.0, 16.0, 10, 0.2);
        if (b > 0.05)
          c.set(x, y, b > 0.62 ? shade(kGame.grey, 1.0) : shade(kGame.fire, 0.3 + b * 1.3));
      }
    Rng rng{0x9a11u};
    for (int k = 0; k < 26; ++k) {
      const int x = 1 + static_cast<int>(rng.next() * (kGunW - 2)),
                y = static_cast<int>(rng.next() * 26);
      c.set(x, y, shade(kGame.fire, 0.6 + 0.4 * rng.next()));
    }
    for (int y = 0; y < kGunH; ++y) c.set(0, y, 0), c.set(kGunW - 1, y, 0);
  }
  return c.picture();
}

// ---- Lettering --------------------------------------------------------------

// A 5 x 7 pixel font for small text.
const char* glyph5(char ch) {
  static const std::pair<char, const char*> g[] = {
      {'A', ".###.#...##...#######...##...##...#"}, {'B', "####.#...#####.#...##...##...#####."},
      {'C', ".#####....#....#....#....#.....####"}, {'D', "####.#...##...##...##...##...#####."},
      {'E', "######....####.#....#....#....#####"}, {'F', "######....####.#....#....#....#...."},
      {'G', ".#####....#....#..###...##...#.###."}, {'H', "#...##...#######...##...##...##...#"},
      {'I', ".###...#....#....#....#....#...###."}, {'K', "#...##..#.#.#..##...#.#..#..#.#...#"},
      {'L', "#....#....#....#....#....#....#####"}, {'M', "#...###.###.#.##...##...##...##...#"},
      {'N', "#...###..##.#.##..###...##...##...#"}, {'O', ".###.#...##...##...##...##...#.###."},
      {'P', "####.#...##...#####.#....#....#...."}, {'Q', ".###.#...##...##...##.#.##..#..##.#"},
      {'R', "####.#...##...#####.#.#..#..#.#...#"}, {'S', ".#####....#.....###.....#....#####."},
      {'T', "#####..#....#....#....#....#....#.."}, {'U', "#...##...##...##...##...##...#.###."},
      {'V', "#...##...##...##...#.#.#..#.#...#.."}, {'W', "#...##...##...##.#.##.#.##.#.#.#.#."},
      {'Y', "#...##...#.#.#...#....#....#....#.."}, {'Z', "#####....#...#...#...#...#....#####"},
      {'1', "..#...##....#....#....#....#...###."}, {'2', ".###.#...#....#...#...#...#...#####"},
      {'3', "####.....#....#.###.....#....#####."}, {' ', "..................................."},
  };
  for (const auto& [c, s] : g)
    if (c == ch) return s;
  return g[std::size(g) - 1].second;
}

// Small text at (x, y), `scale` pixels a dot; `ink(dot x, dot y)` gives the colour.
void text5(Canvas& c, int x, int y, int scale, const std::string& s,
           const std::function<int(int, int)>& ink, int shadow = -1) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char* g = glyph5(s[i]);
    for (int gy = 0; gy < 7; ++gy)
      for (int gx = 0; gx < 5; ++gx) {
        const std::size_t k = gy * 5 + gx;
        if (k >= std::char_traits<char>::length(g) || g[k] != '#') continue;
        for (int sy = 0; sy < scale; ++sy)
          for (int sx = 0; sx < scale; ++sx) {
            const int px = x + (static_cast<int>(i) * 6 + gx) * scale + sx,
                      py = y + gy * scale + sy;
            if (shadow >= 0) c.set(px + scale / 2 + 1, py + scale / 2 + 1, shadow);
          }
      }
    for (int gy = 0; gy < 7; ++gy)
      for (int gx = 0; gx < 5; ++gx) {
        const std::size_t k = gy * 5 + gx;
        if (k >= std::char_traits<char>::length(g) || g[k] != '#') continue;
        for (int sy = 0; sy < scale; ++sy)
          for (int sx = 0; sx < scale; ++sx)
            c.set(x + (static_cast<int>(i) * 6 + gx) * scale + sx, y + gy * scale + sy,
                  ink(gx * scale + sx, gy * scale + sy));
      }
  }
}
int text5width(const std::string& s, int scale) {
  return (static_cast<int>(s.size()) * 6 - 1) * scale;
}

// Stroke letters for the big words, in a 4 x 6 cell; distance to the strokes
// with a square pen, in cell units.
struct Stroke {
  double ax, ay, bx, by;  // a line; or an arc when r > 0
  double r = 0, a0 = 0, a1 = 0;
};

std::vector<Stroke> letter(char ch) {
  const double P = kPi;
  switch (ch) {
    case 'Q':
      return {{0, 1.5, 0, 4.5},
              {4, 1.5, 4, 4.5},
              {2, 1.5, 0, 0, 2, P, 2 * P},
              {2, 4.5, 0, 0, 2, 0, P},
              {2.6, 4.4, 4.3, 6.3}};
    case 'O':
      return {
          {0, 1.5, 0, 4.5}, {4, 1.5, 4, 4.5}, {2, 1.5, 0, 0, 2, P, 2 * P}, {2, 4.5, 0, 0, 2, 0, P}};
    case 'U':
      return {{0, 0, 0, 4.2}, {4, 0, 4, 4.2}, {2, 4.2, 0, 0, 2, 0, P}};
    case 'R':
      return {{0, 0, 0, 6},
              {0, 0, 2.3, 0},
              {0, 3.2, 2.3, 3.2},
              {2.3, 1.6, 0, 0, 1.6, -P / 2, P / 2},
              {2.0, 3.2, 4, 6}};
    case 'V':
      return {{0, 0, 2, 6}, {4, 0, 2, 6}};
    case 'A':
      return {{0, 6, 0, 2}, {4, 6, 4, 2}, {2, 2, 0, 0, 2, P, 2 * P}, {0, 3.6, 4, 3.6}};
    case 'N':
      return {{0, 6, 0, 0}, {0, 0, 4, 6}, {4, 6, 4, 0}};
    case 'E':
      return {{0, 0, 0, 6}, {0, 0, 4, 0}, {0, 3, 3, 3}, {0, 6, 4, 6}};
    default:
      return {};
  }
}

double strokedist(const std::vector<Stroke>& strokes, double u, double v) {
  double best = 1e9;
  for (const Stroke& s : strokes) {
    const int n = 40;
    for (int i = 0; i <= n; ++i) {
      double px, py;
      if (s.r > 0) {
        const double a = lerp(s.a0, s.a1, static_cast<double>(i) / n);
        px = s.ax + s.r * std::cos(a), py = s.ay + s.r * std::sin(a);
      } else {
        px = lerp(s.ax, s.bx, static_cast<double>(i) / n),
        py = lerp(s.ay, s.by, static_cast<double>(i) / n);
      }
      best = std::min(best, std::max(std::fabs(u - px), std::fabs(v - py)));
    }
  }
  return best;
}

// Signed distance in pixels to a word set in stroke letters: negative inside.
struct Word {
  std::string text;
  double x, y;      // top left of the first cell
  double cw, ch;    // cell size in pixels (the 4 x 6 units)
  double gap, pen;  // between cells; half the pen width, in pixels
  double at(double px, double py) const {
    double best = 1e9;
    const double pitch = cw + gap + 2 * pen;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const double lx = x + pen + i * pitch;
      if (px < lx - 3 * pen || px > lx + cw + 3 * pen) continue;
      const double u = (px - lx) / cw * 4, v = (py - y - pen) / ch * 6;
      const double d = strokedist(letter(text[i]), u, v) * cw / 4;
      best = std::min(best, d - pen);
    }
    return best;
  }
  double width() const { return text.size() * (cw + gap + 2 * pen) - gap; }
};

// ---- The screens ------------------------------------------------------------

Picture logoimage() {
  const Word w{"QUORVANE", 0, 0, 17, 44, 5, 5.0};
  const int width = static_cast<int>(std::ceil(w.width())) + 2;
  Canvas c(std::min(width, 255), 80);
  for (int y = 0; y < 58; ++y)
    for (int x = 0; x < c.w; ++x) {
      const double d = w.at(x + 0.5, y + 0.5);
      if (d < 0) c.set(x, y, kText2 + 8);
    }
  const std::string tag = "BEWARE THE ZEBTRONS";
  text5(c, (c.w - text5width(tag, 2)) / 2, 64, 2, tag, [](int, int) { return kText2 + 8; });
  return c.picture();
}

// A city skyline: returns the roof height per column; draws it with windows.
void skyline(Canvas& c, int base, int minh, int maxh, std::uint32_t seed, bool fires, int dark) {
  Rng rng{seed};
  int x = -2;
  while (x < c.w) {
    const int bw = 7 + static_cast<int>(rng.next() * 14);
    const int bh = minh + static_cast<int>(rng.next() * (maxh - minh));
    const bool ruined = rng.next() < 0.4;
    const bool burning = fires && rng.next() < 0.3;
    for (int xx = x; xx < x + bw; ++xx) {
      int top = base - bh;
      if (ruined) top += static_cast<int>(std::fabs(std::sin(xx * 1.7 + seed)) * 5);
      for (int y = std::max(0, top); y < base; ++y) {
        int col = kNight + dark + ((xx == x) ? 1 : 0);
        const bool win = ((xx - x) % 3 == 1) && ((y - top) % 4 == 2) && xx < x + bw - 1;
        if (win && rng.next() < 0.35) col = kLights + static_cast<int>(rng.next() * 4);
        if (burning && y < top + 4 && rng.next() < 0.6)
          col = kTitle.fire + 6 + static_cast<int>(rng.next() * 8);
        c.set(xx, y, col);
      }
      if (burning)
        for (int y = top - 8; y < top; ++y)
          if (y >= 0 && rng.next() < 0.25 * (y - top + 8) / 8.0)
            c.set(xx, y, kTitle.fire + 3 + static_cast<int>(rng.next() * 6));
    }
    x += bw + static_cast<int>(rng.next() * 3);
  }
}

void stars(Canvas& c, int ymax, int count, std::uint32_t seed, int lo, int hi) {
  Rng rng{seed};
  for (int i = 0; i < count; ++i) {
    const int x = static_cast<int>(rng.next() * c.w), y = static_cast<int>(rng.next() * ymax);
    c.set(x, y, lo + static_cast<int>(rng.next() * (hi - lo + 1)));
  }
}

Picture wbackimage() {
  Canvas c(127, 100);
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      const double t = std::pow(y / 99.0, 1.6);
      c.set(x, y, kSky2 + std::clamp(static_cast<int>(t * 21 + bayer(x, y) * 1.5 + 0.5), 0, 21));
    }
  stars(c, 60, 40, 0x51a7u, kLights, kLights + 3);
  // A glow on the horizon from the burning city.
  for (int y = 60; y < 100; ++y)
    for (int x = 0; x < c.w; ++x) {
      const double g = std::exp(-std::pow((x - 80) / 30.0, 2)) * smooth(60, 90, y);
      if (g + bayer(x, y) * 0.3 > 0.55) c.set(x, y, kTitle.fire + 1 + static_cast<int>(g * 3));
    }
  skyline(c, 100, 10, 34, 0xc17u, true, 1);
  for (int y = 96; y < 100; ++y)
    for (int x = 0; x < c.w; ++x) c.set(x, y, kNight);
  // Zebs over the city, and their bombs.
  drawzeb(c, kTitle, 18, 14, 1.15, ZebLook{}, true);
  drawzeb(c, kTitle, 74, 30, 0.9, ZebLook{}, true);
  drawzeb(c, kTitle, 100, 6, 0.6, ZebLook{}, true);
  for (auto [bx, by] : {std::pair{34, 62}, std::pair{86, 66}}) {
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 5; ++x)
        if (std::hypot(x - 2, y - 2) < 2.4) c.set(bx + x, by + y, kTitle.purple + 10 - y - x / 2);
    c.set(bx + 2, by - 1, kTitle.fire + 14);
  }
  return c.picture();
}

Picture titleimage() {
  Canvas c(320, 200);
  // Sky, stars, moon.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const double t = std::pow(std::min(1.0, y / 165.0), 1.15);
      c.set(x, y,
            kTitleSky + std::clamp(static_cast<int>(t * 99 + bayer(x, y) * 2.2 + 0.5), 0, 99));
    }
  stars(c, 110, 140, 0x7a11u, kLights, kLights + 11);
  stars(c, 70, 40, 0x3e5u, kText2, kText2 + 2);
  for (int y = 70; y < 120; ++y)
    for (int x = 250; x < 300; ++x) {
      const double dx = x + 0.5 - 276, dy = y + 0.5 - 94, r = std::hypot(dx, dy);
      if (r > 17) continue;
      double t = 0.55 + 0.4 * (1 - r / 17) - 0.2 * smooth(-4, 12, dx + dy);
      for (auto [cx, cy, cr] : {std::array{271.0, 89.0, 3.5}, std::array{282.0, 100.0, 2.5},
                                std::array{279.0, 86.0, 1.8}})
        if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) < cr) t -= 0.15;
      c.set(x, y, shade(kTitle.grey, t, bayer(x, y) * 0.8));
    }
  // Skyline and ground; the bottom left corner stays plain for the notice
  // that the game draws there.
  skyline(c, 188, 12, 40, 0xbeefu, true, 0);
  skyline(c, 188, 4, 22, 0x1234u, false, 0);
  for (int y = 186; y < 200; ++y)
    for (int x = 0; x < 320; ++x) c.set(x, y, kNight);
  // Zebs in the sky.
  drawzeb(c, kTitle, 14, 74, 2.2, ZebLook{}, true);
  drawzeb(c, kTitle, 236, 118, 1.4, ZebLook{}, true);
  drawzeb(c, kTitle, 92, 84, 0.8, ZebLook{}, true);
  drawzeb(c, kTitle, 206, 76, 0.7, ZebLook{}, true);
  // The gun, on the ground.
  drawgun(c, kTitle, 142, 153, false);
  // Name of the game.
  const Word w{"QUORVANE", 0, 12, 20, 40, 7, 4.2};
  const double wx = (320 - w.width()) / 2;
  const Word name{w.text, wx, w.y, w.cw, w.ch, w.gap, w.pen};
  const Word shadow{w.text, wx + 4, w.y + 4, w.cw, w.ch, w.gap, w.pen};
  for (int y = 0; y < 70; ++y)
    for (int x = 0; x < 320; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      const double d = name.at(px, py);
      if (d < 0) {
        // Gold, lighter at the top, with a bevelled edge.
        const double gy = (py - 12) / 50.0;
        double t = 1.0 - 0.75 * gy;
        const double ex = name.at(px + 1, py) - d, ey = name.at(px, py + 1) - d;
        if (d > -1.6) t += (ex + ey < 0) ? 0.25 : -0.3;
        c.set(x, y, shade(kTitle.gold, t, bayer(x, y) * 0.6));
      } else if (d < 1.5) {
        c.set(x, y, kNight);
      } else if (shadow.at(px, py) < 1.5) {
        c.set(x, y, 0);
      }
    }
  const std::string sub = "THE ZEBTRONS ARE COMING";
  text5(
      c, (320 - text5width(sub, 1)) / 2, 66, 1, sub, [](int, int) { return kTitle.grey + 13; }, 0);
  // The menu, on a dark panel.
  const int px0 = 112, py0 = 84, px1 = 208, py1 = 148;
  for (int y = py0; y < py1; ++y)
    for (int x = px0; x < px1; ++x) {
      const bool edge = x == px0 || x == px1 - 1 || y == py0 || y == py1 - 1;
      const bool corner = (x == px0 || x == px1 - 1) && (y == py0 || y == py1 - 1);
      if (corner) continue;
      c.set(x, y, edge ? kTitle.gold + 7 : kNight + 2);
    }
  const char* items[] = {"PLAY", "STORY", "QUIT"};
  for (int i = 0; i < 3; ++i) {
    const int y = py0 + 7 + i * 18;
    // A key cap with the digit, then the word.
    for (int yy = 0; yy < 16; ++yy)
      for (int xx = 0; xx < 16; ++xx) {
        const bool rim = xx == 0 || yy == 0 || xx == 15 || yy == 15;
        if (rim && (xx == 0 || xx == 15) && (yy == 0 || yy == 15)) continue;
        c.set(px0 + 10 + xx, y + yy, rim ? kTitle.gold + 4 : kTitle.gold + 12 - yy / 4);
      }
    text5(c, px0 + 13, y + 1, 2, std::string(1, static_cast<char>('1' + i)),
          [](int, int) { return kNight; });
    text5(
        c, px0 + 34, y + 1, 2, items[i], [](int, int gy) { return kText2 + std::min(8, gy / 2); },
        0);
  }
  // The game never shows the first 6 and the last 5 pixels.
  std::fill(c.px.begin(), c.px.begin() + 6, 0);
  std::fill(c.px.end() - 5, c.px.end(), 0);
  return c.picture();
}

// ---- A mock wave, for looking at the sprites in play ---------------------------

void putimage(Canvas& s, int x, int y, const Picture& p) {
  for (int r = 0; r < p.height; ++r)
    for (int q = 0; q < p.width; ++q) s.set(x + q, y + r, p.pixels[r * p.width + q]);
}
void pi2(Canvas& s, int x, int y, const Picture& p) {
  for (int r = 0; r < p.height; ++r)
    for (int q = 0; q < p.width; ++q)
      if (p.pixels[r * p.width + q] && y + r > 0) s.set(x + q, y + r, p.pixels[r * p.width + q]);
}

Canvas preview(const qvtools::SpriteSet& set) {
  Canvas s(320, 200);
  const int rowy = 20, gunx = 120;
  for (int i = 0; i < 8; ++i) putimage(s, 12 + 37 * i, rowy, set.images[7 + (i < 6 ? i : 0)]);
  for (int y = 145; y >= 40; y -= 2) pi2(s, gunx + 10, y, set.images[4]);
  for (int f = 0; f < 4; ++f) putimage(s, 30 + 20 * f, 90 + 10 * f, set.images[f]);
  putimage(s, gunx, 165, set.images[5]);
  putimage(s, 240, 165, set.images[6]);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: artgen ART_DIR [PREVIEW.png]\n");
    return 2;
  }
  qvtools::SpriteSet sprites;
  sprites.pal = gamepal();
  for (int i = 0; i < 4; ++i) sprites.images[i] = bombframe(i);
  sprites.images[4] = harpoonimage();
  sprites.images[5] = gunimage(false);
  sprites.images[6] = gunimage(true);
  for (int i = 0; i < 6; ++i) sprites.images[7 + i] = zebframe(i);

  qvtools::ScreenSet screens;
  screens.pal = titlepal();
  screens.title = titleimage();
  screens.logo = logoimage();
  screens.wback = wbackimage();

  std::string error;
  bool faulty = false;
  for (std::size_t i = 0; i < qvtools::kSprites.size(); ++i) {
    std::vector<std::string> warnings;
    const std::string fault =
        qvtools::checksprite(qvtools::kSprites[i], sprites.images[i], &warnings);
    for (const auto& w : warnings) std::fprintf(stderr, "artgen: warning: %s\n", w.c_str());
    if (!fault.empty()) std::fprintf(stderr, "artgen: %s\n", fault.c_str());
    faulty = faulty || !fault.empty();
  }
  if (faulty) return 1;  // art the game cannot take is not written
  if (!qvtools::writeart(argv[1], sprites, screens, error)) {
    std::fprintf(stderr, "artgen: %s\n", error.c_str());
    return 1;
  }
  if (argc > 2) {
    const Canvas s = preview(sprites);
    const int k = 3;
    Bytes rgb(static_cast<std::size_t>(s.w) * s.h * k * k * 3);
    for (int y = 0; y < s.h * k; ++y)
      for (int x = 0; x < s.w * k; ++x)
        for (int i = 0; i < 3; ++i)
          rgb[(static_cast<std::size_t>(y) * s.w * k + x) * 3 + i] =
              qvtools::to8(sprites.pal[3 * s.at(x / k, y / k) + i]);
    if (!qvtools::writergb(argv[2], s.w * k, s.h * k, rgb.data(), error)) {
      std::fprintf(stderr, "artgen: %s\n", error.c_str());
      return 1;
    }
  }
  return 0;
}
