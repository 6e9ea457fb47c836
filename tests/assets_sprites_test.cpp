// The sprite store: allocation order and failures, the sprite file and the
// files it refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "assets/sprites.h"
#include "support/assetfile.h"
#include "support/harness.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using qvtest::kCost;
using qvtest::Pc;
using qvtest::record;
using qvtest::Scratch;

// The values cycle through 0 to 63: byte 63 holds 63 and byte 64 holds 0 again.
Bytes palette() {
  Bytes p(768);
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i % 64);
  return p;
}

// A file of the palette and 13 records, record i a 2 x 2 image of colour i + 1
// with i in its reserved byte.
Bytes spritefile(std::vector<Bytes> records = {}) {
  // Counting starts after the records given, so a test that passes nine still gets a full file,
  // with 9 to 12 made here.
  for (std::size_t i = records.size(); i < 13; ++i)
    records.push_back(
        record(2, 2, static_cast<std::uint8_t>(i + 1), 0, static_cast<std::uint8_t>(i)));
  Bytes f = palette();
  for (const Bytes& r : records) f.insert(f.end(), r.begin(), r.end());
  return f;
}

// Gives the program's exit code: 0 when loaded, 1 when memory runs out, 2 when the file is missing
// or refused. allocspr must come first, as loadsprites fills the buffers it allocates.
int load(Pc& pc) {
  return pc.run([] {
    qv::allocspr();
    qv::loadsprites();
  });
}

// The buffers in file order.
std::vector<const std::uint8_t*> filebuffers() {
  // The file has the gun frames before the zebs, while memory is allocated the other way round.
  // The slot numbers used below index this list: 0 to 3 bombs, 4 harpoon, 5 and 6 gun frames, 7 to
  // 12 zebs.
  return {qv::ammo[0], qv::ammo[1], qv::ammo[2], qv::ammo[3], qv::harpoon, qv::pc[0], qv::pc[1],
          qv::zeb[0],  qv::zeb[1],  qv::zeb[2],  qv::zeb[3],  qv::zeb[4],  qv::zeb[5]};
}

// Three pointer arrays, five buffers of 201 bytes, six of 989 and two of 1329 make the 16
// allocations the tests expect.
constexpr std::size_t kStoreBytes = kCost(4 * sizeof(void*)) + kCost(6 * sizeof(void*)) +
                                    kCost(2 * sizeof(void*)) + 5 * kCost(201) + 6 * kCost(989) +
                                    2 * kCost(1329);

TEST(AssetsSprites, EveryRecordLandsInItsOwnBuffer) {
  Scratch dir(false);
  // Extra bytes after the last record are not read.
  Bytes file = spritefile();
  file.insert(file.end(), 100, 0xEE);
  dir.write("qorvan.spr", file);
  Pc pc;
  ASSERT_EQ(0, load(pc));
  EXPECT_EQ(0, std::memcmp(qv::pal.data(), palette().data(), 768));
  const auto bufs = filebuffers();
  for (std::size_t i = 0; i < bufs.size(); ++i) {
    SCOPED_TRACE(i);
    // Width, height, reserved byte and four pixels: the record without its two length bytes. Since
    // i differs for each record, two swapped buffers would show.
    const Bytes want = {2,
                        2,
                        static_cast<std::uint8_t>(i),
                        static_cast<std::uint8_t>(i + 1),
                        static_cast<std::uint8_t>(i + 1),
                        static_cast<std::uint8_t>(i + 1),
                        static_cast<std::uint8_t>(i + 1)};
    EXPECT_EQ(want, Bytes(bufs[i], bufs[i] + want.size()));
  }
  EXPECT_EQ(16u, pc.machine.arena_allocations());
  EXPECT_EQ(kStoreBytes, pc.machine.arena_used());
}

TEST(AssetsSprites, ShortRecordFillsTheStartAndLeavesTheRest) {
  Scratch dir(false);
  // zeb[0] gets a 3 x 2 image; the one after it follows at once.
  std::vector<Bytes> recs;
  // Seven small records fill slots 0 to 6, so the next one belongs to zeb[0].
  for (int i = 0; i < 7; ++i) recs.push_back(record(1, 1, 9));
  recs.push_back(record(3, 2, 0x42));
  recs.push_back(record(1, 1, 0x43));
  dir.write("qorvan.spr", spritefile(recs));
  Pc pc;
  ASSERT_EQ(0, pc.run([] {
    qv::allocspr();
    // The pattern has to go in between allocating and loading; bytes that still hold 0xA5
    // afterwards were not written.
    std::memset(qv::zeb[0], 0xA5, qv::kZebSize);
    qv::loadsprites();
  }));
  // Three header bytes and 3 x 2 pixels make nine; from there on the buffer must be untouched.
  EXPECT_EQ((Bytes{3, 2, 0, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42}),
            Bytes(qv::zeb[0], qv::zeb[0] + 9));
  for (std::size_t i = 9; i < qv::kZebSize; ++i) ASSERT_EQ(0xA5, qv::zeb[0][i]) << i;
  EXPECT_EQ((Bytes{1, 1, 0, 0x43}), Bytes(qv::zeb[1], qv::zeb[1] + 4));
}

TEST(AssetsSprites, MissingFileIsCodeTwoAfterTheBuffers) {
  Scratch dir(false);
  Pc pc;
  EXPECT_EQ(2, load(pc));
  EXPECT_EQ("\nError opening file qorvan.spr", pc.host.console());
  // All 16 buffers exist although the load failed, so allocation is complete before the file is
  // opened.
  EXPECT_EQ(16u, pc.machine.arena_allocations());
  EXPECT_EQ(kStoreBytes, pc.machine.arena_used());
}

TEST(AssetsSprites, ShortMemoryIsCodeOneInAllocationOrderEvenWithoutTheFile) {
  // Bombs, harpoon, zebs, gun: 7 KB runs out at the last zeb, 8 KB at the
  // first gun frame. The pointer arrays start zero-filled.
  const std::size_t upto_zebs =
      kCost(4 * sizeof(void*)) + 5 * kCost(201) + kCost(6 * sizeof(void*)) + 6 * kCost(989);
  // These check the test's own premise: if buffer sizes or the cost of an allocation change, they
  // fail here rather than letting 7 and 8 KB run out somewhere else.
  ASSERT_GT(upto_zebs, 7 * 1024u);
  ASSERT_LE(upto_zebs - kCost(989), 7 * 1024u);
  ASSERT_GT(upto_zebs + kCost(2 * sizeof(void*)) + kCost(1329), 8 * 1024u);
  for (std::size_t kb : {7, 8}) {
    SCOPED_TRACE(kb);
    Scratch dir(false);
    // These globals outlive each Pc, so pointers from an earlier test or pass would spoil the null
    // checks below.
    qv::ammo = qv::zeb = qv::pc = nullptr;
    qv::harpoon = nullptr;
    Pc pc(emu::Settings{.memory_kb = kb});
    // There is no sprite file here, which alone would give 2; a 1 shows that memory ran out first.
    EXPECT_EQ(1, load(pc));
    EXPECT_EQ("\nOut of memory", pc.host.console());
    ASSERT_NE(nullptr, qv::ammo);
    for (int i = 0; i < 4; ++i) EXPECT_NE(nullptr, qv::ammo[i]);
    EXPECT_NE(nullptr, qv::harpoon);
    ASSERT_NE(nullptr, qv::zeb);
    for (int i = 0; i < 5; ++i) EXPECT_NE(nullptr, qv::zeb[i]);
    // At 7 KB the gun's pointer array is never reached and stays null. At 8 KB the array is there,
    // but neither frame is.
    if (kb == 7) {
      EXPECT_EQ(nullptr, qv::zeb[5]);
      EXPECT_EQ(nullptr, qv::pc);
    } else {
      EXPECT_NE(nullptr, qv::zeb[5]);
      ASSERT_NE(nullptr, qv::pc);
      EXPECT_EQ(nullptr, qv::pc[0]);
      EXPECT_EQ(nullptr, qv::pc[1]);
    }
  }
}

TEST(AssetsSprites, RefusesFilesThatCannotBeDrawnSafely) {
  struct Case {
    const char* what;
    int slot;  // record replaced (file order), -1 none
    Bytes rec;
    std::size_t cut;  // the file is cut to this length, 0 not cut
    int status;
  };
  const Bytes l0 = {0, 0};
  const Bytes l2 = {2, 0, 1, 1};
  // The record starts as 30 bytes: two of length, three of header, 25 pixels. Cut to 22 with a
  // length of 20, it still names 5 x 5, which needs 28.
  Bytes disagree = record(5, 5, 7);
  disagree[0] = 20;  // 20 bytes, but 5 x 5 + 3 named
  disagree.resize(22);
  // The palette's 768 bytes and 13 records of 9 make 885. Cutting 8 leaves one byte of the last
  // record, half its length field; cutting 1 loses its last pixel.
  const std::size_t full = spritefile().size();
  // Sizes include the three header bytes: a bomb of 1 x 1 with 198 extra is 202, one over its 201,
  // and 14 x 14 with 2 extra is exactly 201. For the gun, 40 x 33 with 6 extra is 1329 and with 7
  // is 1330. The width and height cases fit their buffers and fail on shape alone: a zeb of 36 x
  // 27 takes 975 of 989 bytes, a harpoon of 9 x 20 takes 183 of 201.
  const std::vector<Case> cases = {
      {"bomb record longer than its buffer", 0, record(1, 1, 1, 198), 0, 2},
      {"bomb record filling its buffer", 0, record(14, 14, 1, 2), 0, 0},
      {"gun record longer than its buffer", 5, record(40, 33, 1, 7), 0, 2},
      {"gun record filling its buffer", 5, record(40, 33, 1, 6), 0, 0},
      {"record of length 0", 7, l0, 0, 2},
      {"record shorter than a header", 4, l2, 0, 2},
      {"header names more pixels than the record holds", 8, disagree, 0, 2},
      {"empty image", 3, record(0, 0, 0), 0, 0},
      {"zeb 35 wide", 9, record(35, 28, 1), 0, 0},
      {"zeb 36 wide", 9, record(36, 27, 1), 0, 2},
      {"gun 41 wide", 6, record(41, 32, 1), 0, 2},
      {"bomb 25 wide", 2, record(25, 7, 1), 0, 0},
      {"bomb 26 wide", 2, record(26, 7, 1), 0, 2},
      {"harpoon 30 x 6", 4, record(30, 6, 1), 0, 0},
      {"harpoon 19 high", 4, record(10, 19, 1), 0, 0},
      {"harpoon 20 high", 4, record(9, 20, 1), 0, 2},
      {"file ends inside the palette", -1, {}, 700, 2},
      {"file ends inside a length", -1, {}, full - 8, 2},
      {"file ends inside the last record", -1, {}, full - 1, 2},
      {"file of the palette alone", -1, {}, 768, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch dir(false);
    std::vector<Bytes> recs;
    // The other twelve records are valid, so the status comes from the one in the slot. Slot -1
    // matches none and leaves the cut to decide.
    for (int i = 0; i < 13; ++i)
      recs.push_back(i == c.slot ? c.rec : record(2, 2, static_cast<std::uint8_t>(i + 1)));
    Bytes file = spritefile(recs);
    if (c.cut) file.resize(c.cut);
    dir.write("qorvan.spr", file);
    Pc pc;
    EXPECT_EQ(c.status, load(pc));
    if (c.status == 2) {
      EXPECT_EQ("\nError opening file qorvan.spr", pc.host.console());
    }
  }
}

TEST(AssetsSprites, ShippedFileLoads) {
  Scratch dir;
  const Bytes file = dir.read("qorvan.spr");
  ASSERT_GT(file.size(), 768u);
  Pc pc;
  ASSERT_EQ(0, load(pc));
  EXPECT_EQ(0, std::memcmp(qv::pal.data(), file.data(), 768));
  // Walk the file: each record is in its buffer, byte for byte.
  std::size_t at = 768;
  for (const std::uint8_t* buf : filebuffers()) {
    // The length is two bytes, low byte first, and does not count itself: 07 00 means seven bytes
    // follow, hence the step of 2 + len.
    const std::size_t len = file[at] | file[at + 1] << 8;
    EXPECT_EQ(Bytes(file.begin() + at + 2, file.begin() + at + 2 + len), Bytes(buf, buf + len));
    at += 2 + len;
  }
  // The 13 records must use up the file exactly, with nothing left after the last.
  EXPECT_EQ(file.size(), at);
}

}  // namespace
