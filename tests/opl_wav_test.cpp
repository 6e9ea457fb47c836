// The WAV writer: the sound of a run as a 16-bit mono file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/wav.h"
#include "dos.h"
#include "sound/effects.h"
#include "support/harness.h"
#include "support/loudness.h"

namespace {

// There is no bounds check, so `at` + 3 must lie inside the file. The top byte is widened to
// unsigned before its shift because a byte promotes to int, where 80h or more shifted by 24 would
// run into the sign bit. The bytes 34 C2 00 00 give C234h, 49716.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// The samples of a WAV file written by WavWriter (header checked).
std::vector<std::int16_t> samples(const std::vector<std::uint8_t>& b) {
  EXPECT_GE(b.size(), 44u);
  // EXPECT only records a failure, and ASSERT cannot be used in a function that returns a value,
  // so this return is what keeps the header reads inside the buffer.
  if (b.size() < 44) return {};
  EXPECT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
  // The RIFF length leaves out its own tag and length field, 8 bytes; the data length below leaves
  // out the whole 44-byte header.
  EXPECT_EQ(le32(b, 4), b.size() - 8);
  EXPECT_EQ(std::memcmp(b.data() + 8, "WAVEfmt ", 8), 0);
  EXPECT_EQ(le32(b, 16), 16u);
  EXPECT_EQ(le16(b, 20), 1);  // PCM
  EXPECT_EQ(le16(b, 22), 1);  // mono
  EXPECT_EQ(le32(b, 24), 49716u);
  EXPECT_EQ(le32(b, 28), 49716u * 2);
  EXPECT_EQ(le16(b, 32), 2);
  EXPECT_EQ(le16(b, 34), 16);
  EXPECT_EQ(std::memcmp(b.data() + 36, "data", 4), 0);
  EXPECT_EQ(le32(b, 40), b.size() - 44);
  std::vector<std::int16_t> s((b.size() - 44) / 2);
  // The cast restores the sign: bytes 00 80 read as 8000h become -32768.
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::int16_t>(le16(b, 44 + 2 * i));
  return s;
}

using qvtest::kQuiet;
using qvtest::peak;

TEST(OplWav, RendersTheWholeRunToItsEnd) {
  qvtest::Scratch dir(false);
  std::string error;
  host::WavWriter wav;
  ASSERT_TRUE(wav.open(dir.file("run.wav"), error)) << error;
  // A beep on channel 1 from 1.5 s; the run ends at 2 s.
  const std::vector<std::pair<std::uint8_t, std::uint8_t>> beep = {
      {0x01, 0x20}, {0x21, 0x07}, {0x41, 0xC1}, {0x61, 0xC1}, {0x81, 0xA6},
      {0xE1, 0x1F}, {0x24, 0x15}, {0x44, 0xF3}, {0x64, 0x07}, {0x84, 0x91},
      {0xE4, 0xC4}, {0xC1, 0xB1}, {0xB1, 0x00}, {0xA1, 0xC8}, {0xB1, 0x2C}};
  std::uint64_t t = 1500000;
  // The step comes before each write, so after the loop `t` is the time of the last one, the
  // key-on: 1500000 + 15 * 44 = 1500660 us, sample 74606. The B1h write of 00h before it leaves
  // the voice keyed off.
  for (const auto& [reg, value] : beep) wav.write(t += 44, reg, value);
  // Nothing is written after the key-on, so the remaining samples up to 2 s depend on the end time
  // given here.
  ASSERT_TRUE(wav.finish(2000000, error)) << error;
  const auto s = samples(dir.read("run.wav"));
  EXPECT_EQ(s.size(), 2u * 49716);
  const std::size_t keyon = t * 49716 / 1000000;
  EXPECT_LE(peak(s, 0, keyon), kQuiet);
  EXPECT_GT(peak(s, keyon, keyon + 2000), 1000);
}

TEST(OplWav, ALongRunIsRenderedAsItGoes) {
  // Writes spread over 20 seconds: the file holds every sample, in order.
  qvtest::Scratch dir(false);
  std::string error;
  host::WavWriter wav;
  ASSERT_TRUE(wav.open(dir.file("long.wav"), error)) << error;
  const std::vector<std::pair<std::uint8_t, std::uint8_t>> tone = {
      {0x20, 0x21}, {0x23, 0x21}, {0x40, 0x3F}, {0x43, 0x00}, {0x60, 0xF0},
      {0x63, 0xF0}, {0x80, 0x0F}, {0x83, 0x0F}, {0xC0, 0x00}, {0xA0, 0x98}};
  // The setup leaves out register B0h, so the voice is ready but silent until second 1.
  for (const auto& [reg, value] : tone) wav.write(0, reg, value);
  for (std::uint64_t sec = 1; sec < 20; sec += 2) {
    wav.write(sec * 1000000, 0xB0, 0x31);
    wav.write(sec * 1000000 + 500000, 0xB0, 0x11);
  }
  ASSERT_TRUE(wav.finish(20000000, error)) << error;
  const auto s = samples(dir.read("long.wav"));
  ASSERT_EQ(s.size(), 20u * 49716);
  for (std::size_t sec = 0; sec < 20; ++sec) {
    SCOPED_TRACE(sec);
    const std::size_t at = sec * 49716;
    // The window closes at about 0.4 s, before the key-off at 0.5 s. In even seconds it opens half
    // a second after the last key-off, time enough for the fast release.
    const int p = peak(s, at + 100, at + 20000);
    if (sec % 2)
      EXPECT_GT(p, 2000);
    else
      EXPECT_LE(p, kQuiet);
  }
}

TEST(OplWav, ErrorsNameTheFile) {
  qvtest::Scratch dir(false);
  std::string error;
  host::WavWriter wav;
  EXPECT_FALSE(wav.open(dir.file("no/such/dir/x.wav"), error));
  EXPECT_NE(error.find("no/such/dir/x.wav"), std::string::npos) << error;
  // Emptied so that the last check sees a message from finish and not the one left by open.
  error.clear();
  EXPECT_FALSE(wav.finish(1000, error));
  EXPECT_FALSE(error.empty());
}

TEST(OplWav, ConsumesTheHostsWritesOfARun) {
  qvtest::Scratch dir(false);
  std::string error;
  host::WavWriter wav;
  ASSERT_TRUE(wav.open(dir.file("pc.wav"), error)) << error;
  qvtest::Pc pc;
  // The sink holds `wav` by reference; `wav` is declared before `pc` and so outlives it.
  pc.host.opl_sink = [&](std::uint64_t t, std::uint8_t reg, std::uint8_t value) {
    wav.write(t, reg, value);
  };
  pc.run([&] {
    while (pc.machine.now() < 300000) dos::inportb(0x61);
    qv::playsnd(qv::twang.data());
    const std::uint64_t keyon = pc.machine.now();
    while (pc.machine.now() < keyon + 500000) dos::inportb(0x61);
  });
  ASSERT_FALSE(pc.host.opl_writes().empty());
  // The last register write is taken as the start of the sound: all before it must be quiet.
  const std::uint64_t start = pc.host.opl_writes().back().t;
  ASSERT_TRUE(wav.finish(pc.machine.now(), error)) << error;
  const auto s = samples(dir.read("pc.wav"));
  EXPECT_EQ(s.size(), pc.machine.now() * 49716 / 1000000);
  const std::size_t at = start * 49716 / 1000000;
  EXPECT_LE(peak(s, 0, at), kQuiet);
  EXPECT_GT(peak(s, at, at + 5000), 1000);
}

}  // namespace
