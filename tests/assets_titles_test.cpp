// The screen file: order of opening and allocation, exact buffers, and the
// files it refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "assets/titles.h"
#include "support/assetfile.h"
#include "support/harness.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using qvtest::kCost;
using qvtest::Pc;
using qvtest::record;
using qvtest::Scratch;

// Builds a screen file in the order the loader reads it: 768 palette bytes, 64,000 title bytes,
// then the logo and background records, each led by a two-byte length. Callers swap in one odd
// record and keep the other default, so a case differs from a good file in one place.
Bytes screenfile(const Bytes& logo = record(20, 10, 0x11),
                 const Bytes& wback = record(127, 100, 0x22)) {
  Bytes f(768 + 64000);
  for (std::size_t i = 0; i < 768; ++i) f[i] = static_cast<std::uint8_t>(63 - i % 64);
  // The product wraps at 256, and as 7 is odd all 256 byte values occur before the pattern
  // repeats, so a title read a few bytes off fails the compare.
  for (std::size_t i = 0; i < 64000; ++i) f[768 + i] = static_cast<std::uint8_t>(i * 7);
  f.insert(f.end(), logo.begin(), logo.end());
  f.insert(f.end(), wback.begin(), wback.end());
  return f;
}

// Gives the exit status of the run, 0 when the load returns normally; the buffers it filled stay
// in the qv globals for the tests to look at.
int load(Pc& pc) {
  return pc.run([] { qv::loadtitles(); });
}

TEST(AssetsTitles, LoadsEveryPartIntoBuffersOfExactlyItsLength) {
  Scratch dir(false);
  // A 1,000-byte logo record (an image and its padding); extra bytes after
  // the background are not read.
  const Bytes logo = record(30, 30, 0x11, 97), wback = record(127, 99, 0x22);
  Bytes file = screenfile(logo, wback);
  file.insert(file.end(), 50, 0xEE);
  dir.write("qorvan.scn", file);
  Pc pc;
  ASSERT_EQ(0, load(pc));
  EXPECT_EQ(0, std::memcmp(qv::pal2.data(), file.data(), 768));
  EXPECT_EQ(0, std::memcmp(qv::title, file.data() + 768, 64000));
  EXPECT_EQ(1000, qv::logolen);
  EXPECT_EQ(3 + 127 * 99, qv::wbacklen);
  // The first two bytes of a record are its length field, which is not kept: the buffer starts at
  // the width byte.
  EXPECT_EQ(Bytes(logo.begin() + 2, logo.end()), Bytes(qv::logo, qv::logo + qv::logolen));
  EXPECT_EQ(Bytes(wback.begin() + 2, wback.end()), Bytes(qv::wback, qv::wback + qv::wbacklen));
  EXPECT_EQ(3u, pc.machine.arena_allocations());
  // Matching the total as well as the count shows up a buffer whose cost differs from that of its
  // exact length.
  EXPECT_EQ(kCost(64000) + kCost(1000) + kCost(3 + 127 * 99), pc.machine.arena_used());
}

// With 0 KB, a title buffer asked for before the file was opened would end in code 1 instead of 3.
TEST(AssetsTitles, MissingFileIsCodeThreeBeforeAnyBuffer) {
  Scratch dir(false);
  // Even with no memory at all: the file is opened first.
  for (std::size_t kb : {640, 0}) {
    SCOPED_TRACE(kb);
    Pc pc(emu::Settings{.memory_kb = kb});
    EXPECT_EQ(3, load(pc));
    EXPECT_EQ("\nError opening file qorvan.scn", pc.host.console());
    EXPECT_EQ(0u, pc.machine.arena_allocations());
  }
}

TEST(AssetsTitles, ZeroLengthOrShortMemoryIsCodeOne) {
  struct Case {
    const char* what;
    Bytes logo, wback;
    std::size_t kb;
    std::size_t allocations;  // that succeeded before the failure
  };
  // Just a length field of zero, with no header or pixels behind it.
  const Bytes none = {0, 0};
  // The title needs 64,000 bytes: 62 KB is 63,488, too few, while 64 KB is 65,536 and leaves
  // 1,536, enough for the 67-byte logo but not for the 12,703-byte background. A zero length also
  // counts as code 1, after the buffers before it were made.
  const std::vector<Case> cases = {
      {"logo length 0", none, record(127, 100, 1), 640, 1},
      {"background length 0", record(8, 8, 1), none, 640, 2},
      {"no room for the title", record(8, 8, 1), record(127, 100, 1), 62, 0},
      {"no room for the background", record(8, 8, 1), record(127, 100, 1), 64, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch dir(false);
    dir.write("qorvan.scn", screenfile(c.logo, c.wback));
    Pc pc(emu::Settings{.memory_kb = c.kb});
    EXPECT_EQ(1, load(pc));
    EXPECT_EQ("\nOut of memory", pc.host.console());
    EXPECT_EQ(c.allocations, pc.machine.arena_allocations());
  }
}

TEST(AssetsTitles, RefusesFilesTheStoryScreenCannotShowSafely) {
  struct Case {
    const char* what;
    Bytes file;
    int status;
  };
  Bytes disagree = record(10, 10, 1);
  disagree[0] = 90;  // 90 bytes, but 10 x 10 + 3 named
  // 92 is the length field plus the 90 bytes it now claims, so the background still starts where
  // the loader expects it and only the logo's header is at odds.
  disagree.resize(92);
  const Bytes good = screenfile();
  // Takes the first n bytes; n must not pass the end of the good file.
  auto cut = [&](std::size_t n) { return Bytes(good.begin(), good.begin() + n); };
  const Bytes wb = record(127, 100, 1);
  // The limits from both sides: a logo at most 92 high, a background exactly 127 wide and at least
  // 99 high. The 126 x 101 and 128 x 99 backgrounds hold more pixels than 127 x 99, so it is their
  // width that refuses them.
  const std::vector<Case> cases = {
      {"ends inside the palette", cut(500), 3},
      {"ends inside the title", cut(768 + 63999), 3},
      {"ends before the logo's length", cut(768 + 64000 + 1), 3},
      {"ends inside the logo", cut(768 + 64000 + 2 + 100), 3},
      {"ends before the background's length", cut(768 + 64000 + 2 + 203), 3},
      {"ends inside the background", cut(good.size() - 1), 3},
      {"logo record shorter than its header", screenfile({2, 0, 5, 5}, wb), 3},
      {"logo header names more pixels than the record", screenfile(disagree, wb), 3},
      {"logo 255 x 92", screenfile(record(255, 92, 1), wb), 0},
      {"logo 93 high", screenfile(record(200, 93, 1), wb), 3},
      {"empty logo", screenfile(record(0, 0, 0), wb), 0},
      {"background 127 x 99", screenfile(record(8, 8, 1), record(127, 99, 1)), 0},
      {"background 127 x 255", screenfile(record(8, 8, 1), record(127, 255, 1)), 0},
      {"background 98 high", screenfile(record(8, 8, 1), record(127, 98, 1)), 3},
      {"background 126 wide", screenfile(record(8, 8, 1), record(126, 101, 1)), 3},
      {"background 128 wide", screenfile(record(8, 8, 1), record(128, 99, 1)), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch dir(false);
    dir.write("qorvan.scn", c.file);
    Pc pc;
    EXPECT_EQ(c.status, load(pc));
    if (c.status == 3) {
      EXPECT_EQ("\nError opening file qorvan.scn", pc.host.console());
    }
  }
}

// Unlike the tests above, this one keeps the scratch folder's own data files and checks the real
// artwork against what the screens draw over it.
TEST(AssetsTitles, ShippedFileFitsTheStoryScreen) {
  Scratch dir;
  Pc pc;
  ASSERT_EQ(0, load(pc));
  EXPECT_EQ(127, qv::wback[0]);
  EXPECT_GE(qv::wback[1], 99);
  EXPECT_LE(qv::logo[1], 92);
  // "GOD MODE ON" goes over rows 190..199, columns 0..119 of the title in
  // entries 23..31: a plain dark corner, light entries. The game shows
  // stored byte i at offset i + 6.
  const auto lum = [](int e) {
    return qv::pal2[3 * e] + qv::pal2[3 * e + 1] + qv::pal2[3 * e + 2];
  };
  // Row 190, column 0 is screen offset 60,800, so its stored byte is 60,794. The loop below holds
  // the whole area to this one entry, which lets a single brightness check cover it.
  const int corner = qv::title[190 * 320 - 6];
  for (int y = 190; y < 200; ++y)
    for (int x = 0; x < 120; ++x) ASSERT_EQ(corner, qv::title[y * 320 + x - 6]) << x << "," << y;
  EXPECT_LT(lum(corner), 30);
  for (int e = 23; e <= 31; ++e) EXPECT_GE(lum(e), 130) << e;
  // The story screen rewrites entries 23..131, so the background keeps out of them.
  for (std::size_t i = 3; i < qv::wbacklen; ++i) {
    const int c = qv::wback[i];
    ASSERT_TRUE(c < 23 || c > 131) << "pixel " << i - 3 << " uses entry " << c;
  }
}

}  // namespace
