// The sound of a wave: the player fires, hits a zeb and is then hit by a bomb.
// Each effect is found in the port log in the frame of its event, the WAV of
// the run sounds there, and the pop's pitch falls frame by frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "assets/sprites.h"
#include "core/opl_render.h"
#include "core/wav.h"
#include "dos.h"
#include "game/wave.h"
#include "gfx/gfx.h"
#include "input/keyboard.h"
#include "input/timer.h"
#include "shell/shell.h"
#include "sound/effects.h"
#include "sound/opl.h"
#include "support/harness.h"
#include "support/loudness.h"

namespace {

constexpr int kRate = 49716;
using qvtest::kQuiet;
using qvtest::peak;

struct Frame {
  std::uint64_t end;  // machine time of the probe, just before the closing wait
  qv::WaveState w;
};

std::vector<Frame> frames;
void probe(const qv::WaveState& w) {
  frames.push_back({emu::Machine::current().now(), w});
}

// One playsnd in the port log: 01h = 20h, then the 14 patch writes.
struct Played {
  std::uint64_t t;  // time of its key-on
  int channel;
  std::uint8_t p0;  // what it wrote to 20h + modulator: tells the patch
};

std::vector<Played> plays(const std::vector<host::HeadlessHost::OplWrite>& log) {
  std::vector<Played> v;
  for (std::size_t i = 0; i + 14 < log.size(); ++i) {
    if (log[i].reg != 0x01 || log[i].value != 0x20) continue;
    const auto& keyon = log[i + 14];
    v.push_back({keyon.t, keyon.reg - 0xB0, log[i + 1].value});
  }
  return v;
}

// The frame (1-based) in which machine time t fell.
std::uint32_t frame_of(std::uint64_t t) {
  for (const Frame& f : frames)
    if (t <= f.end) return f.w.frame;
  return frames.empty() ? 0 : frames.back().w.frame + 1;
}

// Whether a register write concerns channel ch (or the whole chip, 01h).
bool on_channel(std::uint8_t reg, int ch) {
  if (reg == 0x01) return true;
  if (reg == 0xA0 + ch || reg == 0xB0 + ch || reg == 0xC0 + ch) return true;
  const int base = reg & 0xE0, op = reg - base;
  const bool operator_reg = (base >= 0x20 && base <= 0x80) || base == 0xE0;
  const auto c = static_cast<std::size_t>(ch);
  return operator_reg && (op == qv::modops[c] || op == qv::carops[c]);
}

// Fundamental of a window by autocorrelation: the shortest lag, between
// 1/2000 s and half the window, whose peak comes within 15% of the highest,
// refined by a parabola through its neighbours.
double pitch(const std::int16_t* s, std::size_t n) {
  const std::size_t lo = kRate / 2000, hi = n / 2;
  std::vector<double> r(hi + 2);
  for (std::size_t lag = lo - 1; lag <= hi + 1; ++lag) {
    double acc = 0;
    for (std::size_t i = 0; i + lag < n; ++i) acc += static_cast<double>(s[i]) * s[i + lag];
    r[lag] = acc / static_cast<double>(n - lag);
  }
  const double top =
      *std::max_element(r.begin() + static_cast<long>(lo), r.begin() + static_cast<long>(hi) + 1);
  std::size_t best = lo;
  for (std::size_t lag = lo; lag <= hi; ++lag)
    if (r[lag] >= 0.85 * top && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
      best = lag;
      break;
    }
  const double a = r[best - 1], b = r[best], c = r[best + 1];
  const double d = a - 2 * b + c;
  const double off = d != 0 ? 0.5 * (a - c) / d : 0;
  return kRate / (static_cast<double>(best) + off);
}

TEST(SoundGame, AWaveWithAHitAndALoss) {
  qvtest::Scratch dir(false);
  std::string error;
  host::WavWriter wav;
  ASSERT_TRUE(wav.open(dir.file("wave.wav"), error)) << error;
  qvtest::Pc pc;
  pc.host.opl_sink = [&](std::uint64_t t, std::uint8_t reg, std::uint8_t value) {
    wav.write(t, reg, value);
  };
  // The wave starts at 30 s; Ctrl is pressed once, in its sixth frame. The
  // harpoon hits the second zeb as it reaches the gun, which drops its bomb
  // while it pops; the bomb then hits the gun.
  constexpr std::uint64_t kStart = qvtest::sec(30);
  pc.press(kStart + qvtest::ms(81), "lctrl");
  std::int16_t result = 0;
  std::size_t setup_writes = 0;
  const int status = pc.run([&] {
    ASSERT_EQ(qv::initsb(), 0);
    qv::snd = 1;
    // Blank images: what is drawn plays no part in what is heard.
    qv::allocspr();
    for (int i = 0; i < 4; ++i) std::memset(qv::ammo[i], 0, 3);
    for (int i = 0; i < 2; ++i) std::memset(qv::pc[i], 0, 3);
    for (int i = 0; i < 6; ++i) std::memset(qv::zeb[i], 0, 3);
    std::memset(qv::harpoon, 0, 3);
    qv::inittimer();
    qv::gotsr();
    setup_writes = pc.host.opl_writes().size();
    while (pc.machine.now() < kStart) dos::inportb(0x61);
    qv::waveprobe = probe;
    result = qv::play(2, 1);
    qv::waveprobe = nullptr;
    qv::untsr();
    qv::stoptimer();
  });
  ASSERT_TRUE(wav.finish(pc.machine.now(), error)) << error;
  ASSERT_EQ(status, 0) << pc.host.console();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(result, 1);  // one zeb removed, then the bomb

  // The events of the wave, frame by frame, from the engine's state.
  std::vector<std::uint32_t> launches, drops, hits, removals;
  for (std::size_t k = 1; k < frames.size(); ++k) {
    const qv::WaveState &a = frames[k - 1].w, &b = frames[k].w;
    if (b.harpx >= 0 && (a.harpx < 0 || b.harpy > a.harpy)) launches.push_back(b.frame);
    if (b.nbombs > a.nbombs) drops.push_back(b.frame);
    for (int i = 0; i < 2; ++i) {
      if (a.zstat[i] == 0 && b.zstat[i] == 1) hits.push_back(b.frame);
      if (a.zstat[i] > 0 && b.zstat[i] == -1) removals.push_back(b.frame);
    }
  }
  ASSERT_EQ(hits.size(), 1u);
  ASSERT_EQ(removals.size(), 1u);
  ASSERT_EQ(drops.size(), 1u);
  ASSERT_EQ(launches.size(), 1u);
  const std::uint32_t lost = frames.back().w.frame;

  // Every playsnd of the wave, by its patch, in the frame of its event.
  const auto& log = pc.host.opl_writes();
  const std::vector<host::HeadlessHost::OplWrite> wave_log(
      log.begin() + static_cast<long>(setup_writes), log.end());
  std::vector<std::uint32_t> twangs, slowers, beeps, surprises;
  int hitchan = -1;
  const std::vector<Played> all = plays(wave_log);
  for (const Played& p : all) {
    const std::uint32_t f = frame_of(p.t);
    if (p.p0 == qv::twang[0]) twangs.push_back(f);
    if (p.p0 == qv::slower[0]) slowers.push_back(f);
    if (p.p0 == qv::beep[0]) beeps.push_back(f), hitchan = p.channel;
    if (p.p0 == qv::surprise[0]) surprises.push_back(f);
  }
  EXPECT_EQ(twangs, launches);
  EXPECT_EQ(slowers, drops);
  EXPECT_EQ(beeps, hits);
  EXPECT_EQ(surprises, std::vector<std::uint32_t>{lost});

  // The pop: from the frame after the hit, the channel struck at 200, 190, ...
  // one step a frame, keyed off in the frame of the removal.
  ASSERT_GE(hitchan, 0);
  std::vector<std::pair<std::uint32_t, int>> strikes;  // (frame, F-number)
  std::vector<int> last_in_removal;  // writes to B0h + channel in the frame of the removal
  for (std::size_t i = 0; i < wave_log.size(); ++i) {
    const auto& w = wave_log[i];
    if (w.reg == 0xA0 + hitchan && i + 1 < wave_log.size() &&
        wave_log[i + 1].reg == 0xB0 + hitchan && wave_log[i + 1].value == 0x2C &&
        frame_of(w.t) > hits[0])
      strikes.emplace_back(frame_of(w.t), w.value);
    if (w.reg == 0xB0 + hitchan && frame_of(w.t) == removals[0]) last_in_removal.push_back(w.value);
  }
  ASSERT_EQ(strikes.size(), removals[0] - hits[0]);
  for (std::size_t k = 0; k < strikes.size(); ++k) {
    EXPECT_EQ(strikes[k].first, hits[0] + 1 + k);
    EXPECT_EQ(strikes[k].second, 200 - 10 * static_cast<int>(k));
  }
  // modvoice's key-off and key-on, then stopvoice's 00h.
  EXPECT_EQ(last_in_removal, (std::vector<int>{0x00, 0x2C, 0x00}));

  // The WAV: silent before the first sound, sounding at each effect.
  const auto bytes = dir.read("wave.wav");
  ASSERT_GT(bytes.size(), 44u);
  std::vector<std::int16_t> s((bytes.size() - 44) / 2);
  std::memcpy(s.data(), bytes.data() + 44, s.size() * 2);
  auto sample = [](std::uint64_t t) { return static_cast<std::size_t>(t * kRate / 1000000); };
  ASSERT_FALSE(all.empty());
  EXPECT_LE(peak(s, 0, sample(all.front().t)), kQuiet);
  for (const Played& p : all) {
    SCOPED_TRACE(p.t);
    EXPECT_GT(peak(s, sample(p.t), sample(p.t) + kRate / 50), 500);
  }

  // The pop's pitch, frame by frame: the hit channel's writes rendered alone,
  // a window from 1 ms after each strike to the next key-off (18 ms at
  // most). Only beep's modulator sounds (the carrier's attack rate is 0):
  // frequency multiple 7 and waveform 3, whose pulses come twice a cycle,
  // so 14 * f * 49716 / 2^17 Hz at block 3.
  host::OplRenderer alone;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> windows;  // strike, next key-off
  for (const auto& w : wave_log) {
    if (!on_channel(w.reg, hitchan)) continue;
    alone.write(w.t, w.reg, w.value);
    if (w.reg != 0xB0 + hitchan) continue;
    if (!windows.empty() && windows.back().second == 0) windows.back().second = w.t;
    if (w.value == 0x2C && frame_of(w.t) > hits[0]) windows.emplace_back(w.t, 0);
  }
  // The pitch in each window of `in`, up to the first under 5 ms.
  auto pitches = [&](const std::vector<std::int16_t>& in) {
    std::vector<double> v;
    for (const auto& [on, off] : windows) {
      const std::size_t from = sample(on + 1000);
      const std::size_t to = std::min(sample(std::min(off, on + 18000)), in.size());
      if (to < from + kRate / 200) break;
      v.push_back(pitch(in.data() + from, to - from));
    }
    return v;
  };
  std::vector<std::int16_t> mono(sample(pc.machine.now()));
  alone.render(mono.data(), mono.size());
  const std::vector<double> hz = pitches(mono);
  // The strike in the frame of the removal is keyed off at once.
  ASSERT_EQ(hz.size(), strikes.size() - 1);
  std::string figures;
  for (std::size_t k = 0; k < hz.size(); ++k) {
    const double expect = 14.0 * strikes[k].second * kRate / 131072.0;
    figures += std::to_string(strikes[k].second) + ":" +
               std::to_string(static_cast<int>(std::lround(hz[k]))) + " ";
    EXPECT_NEAR(hz[k], expect, expect * 0.03) << "strike " << k;
    if (k > 0) {
      EXPECT_LT(hz[k], hz[k - 1]) << "strike " << k;
    }
  }
  // In the WAV's mix, with the bomb's sound under it, the pitch still falls
  // with every strike.
  const std::vector<double> mixed = pitches(s);
  ASSERT_EQ(mixed.size(), hz.size());
  for (std::size_t k = 1; k < mixed.size(); ++k)
    EXPECT_LT(mixed[k], mixed[k - 1]) << "strike " << k;
  RecordProperty("pop_pitch_hz", figures);
  std::printf("pop pitch (F-number:Hz): %s\n", figures.c_str());
}

}  // namespace

namespace {

TEST(SoundGame, WhitefadeStartsSurpriseOnlyWithTheCard) {
  std::vector<std::vector<std::uint8_t>> dacs;
  for (std::uint8_t on : {0, 1}) {
    SCOPED_TRACE(int{on});
    qvtest::Pc pc;
    std::size_t from = 0;
    pc.run([&] {
      qv::snd = on;
      qv::initvga();
      from = pc.host.opl_writes().size();
      qv::whitefade();
    });
    const auto& log = pc.host.opl_writes();
    std::vector<std::pair<int, int>> w;
    for (std::size_t i = from; i < log.size(); ++i) w.emplace_back(log[i].reg, log[i].value);
    if (on) {
      ASSERT_EQ(w.size(), 15u);
      EXPECT_EQ(w[1], std::make_pair(0x21, int{qv::surprise[0]}));
      EXPECT_EQ(w[14], std::make_pair(0xB1, 0x2C));
    } else {
      EXPECT_TRUE(w.empty());
    }
    dacs.emplace_back(pc.dac(), pc.dac() + 768);
  }
  EXPECT_EQ(dacs[0], dacs[1]);  // the same flash and fade either way
}

}  // namespace

namespace {

// A lost campaign with sound, whole: the fire press at 8 s sounds twang,
// whose carrier never releases, the flash's surprise follows, and fire at
// 16 s leaves the end screen for the table and then the title.
TEST(SoundGame, NoNoteOutlivesTheCampaign) {
  qvtest::Scratch dir;
  std::string error;
  host::WavWriter wav;
  ASSERT_TRUE(wav.open(dir.file("run.wav"), error)) << error;
  qvtest::Pc pc;
  pc.host.opl_sink = [&](std::uint64_t t, std::uint8_t reg, std::uint8_t value) {
    wav.write(t, reg, value);
  };
  pc.script(
      "5 press 1\n7.5 down right\n8 up right\n8 press lctrl\n16 press rctrl\n"
      "17 type Quorvane\n18 press enter\n19.5 press space\n");
  pc.host.set_until(qvtest::sec(26));
  pc.boot();
  ASSERT_TRUE(wav.finish(pc.machine.now(), error)) << error;
  const auto bytes = dir.read("run.wav");
  ASSERT_GT(bytes.size(), 44u);
  std::vector<std::int16_t> s((bytes.size() - 44) / 2);
  std::memcpy(s.data(), bytes.data() + 44, s.size() * 2);
  auto at = [](double sec) { return static_cast<std::size_t>(sec * kRate); };

  // Through the end screen, the flash's sound over, twang's note still holds.
  EXPECT_GT(peak(s, at(15.5), at(16)), kQuiet);
  // Once fire leaves it, silence: the table, the name entry, the title.
  EXPECT_LE(peak(s, at(16.5), at(26)), kQuiet);
  // The five channels keyed off after the press, none before the flash.
  std::vector<int> offs;
  for (const auto& w : pc.host.opl_writes())
    if (w.t >= qvtest::sec(16) && w.reg >= 0xB0 && w.reg <= 0xB4 && w.value == 0)
      offs.push_back(w.reg - 0xB0);
  EXPECT_EQ(offs, (std::vector<int>{0, 1, 2, 3, 4}));
}

}  // namespace
