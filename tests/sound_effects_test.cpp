// The four sound effects as register writes on the five rotating channels.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "sound/effects.h"
#include "support/harness.h"

namespace {

using RegVal = std::pair<int, int>;

// Widens register and value to int so that they compare directly with the literals in the tests. A
// test passes the log size it noted earlier as `from` to leave out the writes made before that
// point.
std::vector<RegVal> writes(const qvtest::Pc& pc, std::size_t from = 0) {
  std::vector<RegVal> v;
  const auto& log = pc.host.opl_writes();
  for (std::size_t i = from; i < log.size(); ++i) v.emplace_back(log[i].reg, log[i].value);
  return v;
}

// What playsnd writes for a patch on channel 1 (modulator 01h, carrier 04h).
struct PatchCase {
  const char* name;
  const qv::Patch* patch;
  // In order: 01h, five modulator registers, five carrier registers, the connection, then key-off,
  // low pitch byte and key-on.
  std::vector<RegVal> expected;
};

// The order matters as much as the values, so the whole log is compared. The last write is 20h for
// key-on plus 4 times the block: 2Ch is block 3, 30h block 4 and 34h block 5.
TEST(SoundEffects, PlaysndWritesThePatchThenKeysOn) {
  const std::vector<PatchCase> cases = {
      {"beep",
       &qv::beep,
       {{0x01, 0x20},
        {0x21, 0x07},
        {0x41, 0xC1},
        {0x61, 0xC1},
        {0x81, 0xA6},
        {0xE1, 0x1F},
        {0x24, 0x15},
        {0x44, 0xF3},
        {0x64, 0x07},
        {0x84, 0x91},
        {0xE4, 0xC4},
        {0xC1, 0xB1},
        {0xB1, 0x00},
        {0xA1, 0xC8},
        {0xB1, 0x2C}}},
      {"twang",
       &qv::twang,
       {{0x01, 0x20},
        {0x21, 0x40},
        {0x41, 0x00},
        {0x61, 0xF1},
        {0x81, 0x11},
        {0xE1, 0x00},
        {0x24, 0x05},
        {0x44, 0x02},
        {0x64, 0xF3},
        {0x84, 0xE0},
        {0xE4, 0x00},
        {0xC1, 0x06},
        {0xB1, 0x00},
        {0xA1, 0xC8},
        {0xB1, 0x34}}},
      {"surprise",
       &qv::surprise,
       {{0x01, 0x20},
        {0x21, 0x63},
        {0x41, 0x00},
        {0x61, 0xD5},
        {0x81, 0x5B},
        {0xE1, 0x02},
        {0x24, 0x50},
        {0x44, 0x00},
        {0x64, 0xE2},
        {0x84, 0xFE},
        {0xE4, 0x01},
        {0xC1, 0x00},
        {0xB1, 0x00},
        {0xA1, 0xC8},
        {0xB1, 0x2C}}},
      {"slower",
       &qv::slower,
       {{0x01, 0x20},
        {0x21, 0x85},
        {0x41, 0x0E},
        {0x61, 0x52},
        {0x81, 0xD5},
        {0xE1, 0x1A},
        {0x24, 0x57},
        {0x44, 0x83},
        {0x64, 0x34},
        {0x84, 0x8B},
        {0xE4, 0x8E},
        {0xC1, 0x5C},
        {0xB1, 0x00},
        {0xA1, 0x14},
        {0xB1, 0x30}}},
  };
  for (const PatchCase& k : cases) {
    SCOPED_TRACE(k.name);
    qvtest::Pc pc;
    // 99 is no channel, so the check below fails if playsnd never ran.
    std::uint8_t ch = 99;
    pc.run([&] {
      // playsnd moves on from the last channel used, so 0 here makes it take channel 1, the one
      // whose registers the table lists.
      qv::lastvoice = 0;
      ch = qv::playsnd(k.patch->data());
    });
    EXPECT_EQ(ch, 1);
    EXPECT_EQ(writes(pc), k.expected);
  }
}

TEST(SoundEffects, FiveChannelsInRotation) {
  qvtest::Pc pc;
  std::vector<int> channels;
  pc.run([&] {
    // Eleven calls make two full rounds and one more, so the step from 4 back to 0 is seen twice.
    for (int i = 0; i < 11; ++i) channels.push_back(qv::playsnd(qv::twang.data()));
  });
  EXPECT_EQ(channels, (std::vector<int>{1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1}));
  // Each call writes its own channel's operators and keys it on.
  const auto w = writes(pc);
  // Each call makes 15 writes, so call i starts at index 15 * i. The assertion also keeps the
  // pointer below inside the vector.
  ASSERT_EQ(w.size(), 11u * 15);
  for (std::size_t i = 0; i < channels.size(); ++i) {
    SCOPED_TRACE(i);
    const int ch = channels[i];
    const RegVal* call = &w[i * 15];
    // Entry 1 is the first modulator write and entry 10 the last carrier write, so together they
    // show that both operators belong to the channel.
    EXPECT_EQ(call[1].first, 0x20 + qv::modops[static_cast<std::size_t>(ch)]);
    EXPECT_EQ(call[10].first, 0xE0 + qv::carops[static_cast<std::size_t>(ch)]);
    EXPECT_EQ(call[11].first, 0xC0 + ch);
    // 34h is twang's key-on at block 5, the same on every channel; only the register moves with
    // the channel.
    EXPECT_EQ(call[14], RegVal(0xB0 + ch, 0x34));
  }
}

TEST(SoundEffects, OperatorTablesFollowTheChipLayout) {
  // Modulator of channel c: 8 * (c / 3) + c % 3; its carrier 3 further on.
  for (std::size_t c = 0; c < 9; ++c) {
    // Channel 4, for example, gives 8 * 1 + 1 = 9 with its carrier at 12, and channel 8 gives 16 +
    // 2 = 18 with its carrier at 21.
    EXPECT_EQ(qv::modops[c], 8 * (c / 3) + c % 3) << c;
    EXPECT_EQ(qv::carops[c], qv::modops[c] + 3) << c;
  }
}

TEST(SoundEffects, SixthSoundRewritesTheFirstChannelBeforeKeyingItOff) {
  qvtest::Pc pc;
  std::size_t sixth = 0;
  pc.run([&] {
    // These take channels 1, 2, 3, 4 and 0, so the next sound comes round to channel 1 while its
    // beep is still keyed on.
    for (int i = 0; i < 5; ++i) qv::playsnd(qv::beep.data());
    sixth = pc.host.opl_writes().size();
    qv::playsnd(qv::slower.data());
  });
  const auto w = writes(pc, sixth);
  ASSERT_EQ(w.size(), 15u);
  // Channel 1 again: operators 01h/04h and the connection written while the
  // first beep is still keyed on, then the key-off, pitch and key-on.
  EXPECT_EQ(w[1], RegVal(0x21, 0x85));
  EXPECT_EQ(w[11], RegVal(0xC1, 0x5C));
  EXPECT_EQ(w[12], RegVal(0xB1, 0x00));
  EXPECT_EQ(w[13], RegVal(0xA1, 0x14));
  EXPECT_EQ(w[14], RegVal(0xB1, 0x30));
  // No key register, B0h and up, may be touched in the first twelve writes. This fails if the
  // key-off is moved ahead of the patch.
  for (int i = 0; i < 12; ++i) EXPECT_NE(w[static_cast<std::size_t>(i)].first & 0xF0, 0xB0) << i;
}

// Each modvoice call makes three writes: key-off, low pitch byte, key-on with the block. The chip
// starts a note's envelope when the key bit goes from 0 to 1, so without the key-off the pitch
// would change but the note would not be struck again.
TEST(SoundEffects, ModvoiceStrikesAgainAtTheNewPitch) {
  qvtest::Pc pc;
  std::size_t from = 0;
  pc.run([&] {
    const std::uint8_t ch = qv::playsnd(qv::beep.data());
    from = pc.host.opl_writes().size();
    qv::modvoice(ch, 190, 3);
    qv::modvoice(ch, 180, 3);
    // Block 7 gives 20h + 4 * 7 = 3Ch. The channel is passed in directly, with no playsnd before
    // it.
    qv::modvoice(4, 0x10, 7);
    qv::modvoice(0, 0xFF, 0x40);  // 20h + 4 * 40h in 8 bits
  });
  EXPECT_EQ(writes(pc, from), (std::vector<RegVal>{{0xB1, 0x00},
                                                   {0xA1, 190},
                                                   {0xB1, 0x2C},
                                                   {0xB1, 0x00},
                                                   {0xA1, 180},
                                                   {0xB1, 0x2C},
                                                   {0xB4, 0x00},
                                                   {0xA4, 0x10},
                                                   {0xB4, 0x3C},
                                                   {0xB0, 0x00},
                                                   {0xA0, 0xFF},
                                                   {0xB0, 0x20}}));
}

// modvoice goes by channel number alone and doesn't know which sound holds the channel. A caller
// that keeps the number after five more sounds acts on the newest one.
TEST(SoundEffects, ModvoiceOnATakenOverChannelRetunesTheLaterSound) {
  qvtest::Pc pc;
  std::size_t from = 0;
  pc.run([&] {
    const std::uint8_t hit = qv::playsnd(qv::beep.data());
    for (int i = 0; i < 5; ++i) qv::playsnd(qv::twang.data());  // the fifth takes channel `hit`
    from = pc.host.opl_writes().size();
    qv::modvoice(hit, 150, 3);
  });
  EXPECT_EQ(writes(pc, from), (std::vector<RegVal>{{0xB1, 0x00}, {0xA1, 150}, {0xB1, 0x2C}}));
  // The twang's operators are what channel 1 now plays.
  EXPECT_EQ(pc.machine.opl().reg(0x21), 0x40);
  EXPECT_EQ(pc.machine.opl().reg(0xC1), 0x06);
}

TEST(SoundEffects, StopvoiceWritesZeroToTheWholeRegister) {
  qvtest::Pc pc;
  std::size_t from = 0;
  pc.run([&] {
    // Makes playsnd take channel 3, so the stop is checked on a channel other than the usual first
    // one.
    qv::lastvoice = 2;
    const std::uint8_t ch = qv::playsnd(qv::twang.data());
    EXPECT_EQ(ch, 3);
    from = pc.host.opl_writes().size();
    qv::stopvoice(ch);
  });
  // A single write clears the key bit along with the block and the high pitch bits, so the block
  // isn't kept for a later strike; playsnd and modvoice write it afresh.
  EXPECT_EQ(writes(pc, from), (std::vector<RegVal>{{0xB3, 0x00}}));
  EXPECT_EQ(pc.machine.opl().reg(0xB3), 0x00);
}

}  // namespace
