// The OPL2 renderer: timestamped register writes in, mono samples out.
#include "core/opl_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

#include "support/loudness.h"

namespace {

using Writes = std::vector<std::pair<std::uint8_t, std::uint8_t>>;

// Channel 0: the carrier a plain sine at full level (the modulator silent),
// held while keyed on, a fast release; block 4, keyed on last.
const Writes kTone = {{0x20, 0x21}, {0x23, 0x21}, {0x40, 0x3F}, {0x43, 0x00},
                      {0x60, 0xF0}, {0x63, 0xF0}, {0x80, 0x0F}, {0x83, 0x0F},
                      {0xC0, 0x00}, {0xA0, 0x98}, {0xB0, 0x31}};

void send(host::OplRenderer& r, std::uint64_t t, const Writes& w) {
  for (const auto& [reg, value] : w) r.write(t, reg, value);
}

using qvtest::kQuiet;
using qvtest::peak;

std::size_t first_sound(const std::vector<std::int16_t>& s) {
  for (std::size_t i = 0; i < s.size(); ++i)
    if (std::abs(int{s[i]}) > kQuiet) return i;
  return s.size();
}

TEST(OplRender, SilentUntilAVoiceIsKeyedOn) {
  host::OplRenderer r;
  EXPECT_EQ(r.rate(), 49716);
  send(r, 0, Writes(kTone.begin(), kTone.end() - 1));  // all but the key-on
  std::vector<std::int16_t> s(20000);
  r.render(s.data(), s.size());
  EXPECT_LE(peak(s, 0, s.size()), kQuiet);
  r.write(r.position_us(), 0xB0, 0x31);
  r.render(s.data(), s.size());
  EXPECT_GT(peak(s, 0, s.size()), 2000);
  // Keyed off it dies away again.
  r.write(r.position_us(), 0xB0, 0x11);
  r.render(s.data(), s.size());
  EXPECT_LE(peak(s, 10000, s.size()), kQuiet);
}

TEST(OplRender, AWriteTakesEffectAtTheSampleOfItsTime) {
  // Key-on at several times; the sound starts at sample t * rate / 1e6, two
  // samples later for the chip's own pipeline, never before.
  for (std::uint64_t t : {1000ull, 100000ull, 123457ull, 500011ull}) {
    SCOPED_TRACE(t);
    host::OplRenderer r;
    send(r, 0, Writes(kTone.begin(), kTone.end() - 1));
    r.write(t, 0xB0, 0x31);
    std::vector<std::int16_t> s(t * 49716 / 1000000 + 2000);
    // Rendered in uneven pieces: the boundaries must not matter.
    for (std::size_t done = 0; done < s.size();) {
      const std::size_t n = std::min<std::size_t>(s.size() - done, 777);
      r.render(s.data() + done, n);
      done += n;
    }
    const std::size_t at = t * 49716 / 1000000;
    const std::size_t first = first_sound(s);
    EXPECT_GE(first, at);
    EXPECT_LE(first, at + 3);
  }
}

TEST(OplRender, PositionAndSeek) {
  host::OplRenderer r;
  EXPECT_EQ(r.position_us(), 0u);
  std::vector<std::int16_t> s(49716);
  r.render(s.data(), s.size());
  EXPECT_EQ(r.position_us(), 1000000u);
  r.seek(2000000);
  EXPECT_EQ(r.position_us(), 2000000u);
  // Writes already behind the render position take effect at once (the
  // emulated chip takes one write every two samples).
  send(r, 1500000, kTone);
  r.render(s.data(), 1000);
  EXPECT_LE(first_sound(s), 2 * kTone.size() + 3);
}

TEST(OplRender, WaveformsNeedTheEnableBit) {
  // Waveform 1 (half sine) has no negative half; it only shows once bit 5 of
  // register 01h is set.
  auto trough = [](std::uint8_t r01) {
    host::OplRenderer r;
    r.write(0, 0x01, r01);
    r.write(0, 0xE3, 0x01);
    send(r, 0, kTone);
    std::vector<std::int16_t> s(20000);
    r.render(s.data(), s.size());
    return *std::min_element(s.begin() + 5000, s.end());
  };
  EXPECT_LT(trough(0x00), -2000);
  EXPECT_GT(trough(0x20), -100);
  // Setting the bit later applies the waveform written before.
  host::OplRenderer r;
  r.write(0, 0xE3, 0x01);
  send(r, 0, kTone);
  r.write(100000, 0x01, 0x20);
  std::vector<std::int16_t> s(20000);
  r.render(s.data(), s.size());
  EXPECT_LT(*std::min_element(s.begin(), s.begin() + 4900), -2000);
  EXPECT_GT(*std::min_element(s.begin() + 5000, s.end()), -100);
}

TEST(OplRender, ASilentChipIsNotEmulated) {
  // A note keyed on at 0 and off at 0.2 s (a fast release), then nothing
  // until a key-on at 2.5 s: the chip rests from 0.1 s after the note died.
  host::OplRenderer r;
  send(r, 0, kTone);
  r.write(200000, 0xB0, 0x11);
  const std::uint64_t t = 2500000;
  r.write(t, 0xB0, 0x31);
  std::vector<std::int16_t> s(3 * 49716);
  r.render(s.data(), 2 * 49716);
  const std::uint64_t before = r.emulated_samples();
  EXPECT_GT(before, 49716u * 30 / 100);
  EXPECT_LT(before, 49716u * 35 / 100);
  r.render(s.data() + 2 * 49716, 49716);
  EXPECT_GT(peak(s, 0, 49716 / 5), 2000);
  const std::size_t at = t * 49716 / 1000000;
  EXPECT_EQ(peak(s, 49716 * 35 / 100, at), 0);  // resting gives true zeros
  // The write after the rest sounds at its own sample, as on a running chip,
  // and the chip runs from that sample on.
  const std::vector<std::int16_t> tail(s.begin() + 49716, s.end());
  EXPECT_GE(first_sound(tail) + 49716, at);
  EXPECT_LE(first_sound(tail) + 49716, at + 3);
  EXPECT_GT(peak(s, at, s.size()), 2000);
  EXPECT_EQ(r.emulated_samples() - before, s.size() - at);
}

TEST(OplRender, AKeyedVoiceThatDiedAwayLetsTheChipRest) {
  // The game's way: a percussive note (no sustain) keyed on and left on; it
  // dies away in milliseconds, then the chip rests until the next key-on.
  host::OplRenderer r;
  Writes ping = kTone;
  ping[0] = {0x20, 0x01};
  ping[1] = {0x23, 0x01};
  ping[5] = {0x63, 0xF4};  // decays
  send(r, 0, ping);
  const std::uint64_t t = 1500000;
  r.write(t, 0xB0, 0x11);
  r.write(t, 0xB0, 0x31);
  std::vector<std::int16_t> s(2 * 49716);
  r.render(s.data(), s.size());
  const std::size_t at = t * 49716 / 1000000;
  EXPECT_GT(peak(s, 0, 49716 / 100), 500);
  EXPECT_EQ(peak(s, 49716 / 2, at), 0);
  EXPECT_LT(r.emulated_samples(), 49716u / 2 + (s.size() - at));
  const std::vector<std::int16_t> tail(s.begin() + 49716, s.end());
  EXPECT_GE(first_sound(tail) + 49716, at);
  EXPECT_LE(first_sound(tail) + 49716, at + 5);
}

TEST(OplRender, AKeyedVoiceFadedBelowHearingLetsTheChipRest) {
  // A slow release (rate 3) left keyed on: the output is within +-2 long
  // before its envelope is off; the chip rests 100 ms after that.
  host::OplRenderer r;
  Writes slow = kTone;
  slow[0] = {0x20, 0x01};
  slow[1] = {0x23, 0x01};
  slow[5] = {0x63, 0xF3};
  slow[7] = {0x83, 0x03};
  send(r, 0, slow);
  std::vector<std::int16_t> s(10 * 49716);
  r.render(s.data(), s.size());
  std::size_t last_loud = 0;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (std::abs(int{s[i]}) > 2) last_loud = i;
  EXPECT_GT(last_loud, 49716u / 2);  // a long note
  EXPECT_GE(r.emulated_samples(), last_loud + 49716 / 10);
  EXPECT_LT(r.emulated_samples(), last_loud + 49716 / 10 + 512);
}

TEST(OplRender, AVoiceThatMayStillRiseKeepsTheChipRunning) {
  // Keyed on with an attack rate of 0: silent, yet its envelope is in attack.
  host::OplRenderer r;
  Writes quiet = kTone;
  quiet[4] = {0x60, 0x00};
  quiet[5] = {0x63, 0x00};
  send(r, 0, quiet);
  std::vector<std::int16_t> s(2 * 49716);
  r.render(s.data(), s.size());
  EXPECT_LE(peak(s, 0, s.size()), kQuiet);
  EXPECT_EQ(r.emulated_samples(), s.size());
  // Rhythm mode with a drum keyed: the same.
  host::OplRenderer d;
  d.write(0, 0xBD, 0x30);
  d.render(s.data(), s.size());
  EXPECT_EQ(d.emulated_samples(), s.size());
}

TEST(OplRender, WritesQueuedFromAnotherThreadWhileRendering) {
  // The PC's thread queues a second of key-ons and key-offs, all due after
  // the first second, while the audio thread renders that first second.
  auto script = [](host::OplRenderer& r) {
    for (std::uint64_t t = 1000000; t < 2000000; t += 5000)
      r.write(t, 0xB0, (t / 5000) % 2 ? 0x31 : 0x11);
  };
  std::vector<std::int16_t> threaded(2 * 49716), alone(threaded.size());
  {
    host::OplRenderer r;
    send(r, 0, Writes(kTone.begin(), kTone.end() - 1));
    std::thread pc([&] { script(r); });
    // Exactly the first second: the write due at its end may not be queued yet.
    for (std::size_t done = 0; done < 49716; done += 500)
      r.render(threaded.data() + done, std::min<std::size_t>(500, 49716 - done));
    pc.join();
    r.render(threaded.data() + 49716, threaded.size() - 49716);
  }
  {
    host::OplRenderer r;
    send(r, 0, Writes(kTone.begin(), kTone.end() - 1));
    script(r);
    r.render(alone.data(), alone.size());
  }
  EXPECT_GT(peak(alone, 49716, alone.size()), 2000);
  EXPECT_EQ(threaded, alone);
}

}  // namespace
