// Damaged data files through the whole program on the headless PC: every
// one ends either in the game running (the title, then the story screen or a
// campaign through to the high-score screen, then quitting) or in its error
// code and message. None may crash, hang or read past a buffer (the
// sanitizer build runs this same table).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "screens/hiscore.h"
#include "support/harness.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using qvtest::sec;

Bytes shipped(const char* name) {
  return qvtest::slurp_bytes(qvtest::built(name));
}

std::uint16_t le16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
void put16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
Bytes cut(const Bytes& b, std::size_t size) {
  return Bytes(b.begin(), b.begin() + static_cast<long>(size));
}
Bytes noise(std::size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes b(size);
  for (auto& v : b) v = static_cast<std::uint8_t>(gen() >> 24);
  return b;
}

// A file of length-prefixed records after a fixed part: where each record's
// length field starts, in order.
std::vector<std::size_t> records(const Bytes& b, std::size_t first, int count) {
  std::vector<std::size_t> at;
  std::size_t p = first;
  for (int i = 0; i < count; ++i) {
    at.push_back(p);
    p += 2 + le16(b, p);
  }
  return at;
}

// Replaces the record whose length field is at `at` by `rec` under length `len`.
Bytes replace(const Bytes& b, std::size_t at, const Bytes& rec, std::uint16_t len) {
  Bytes out(b.begin(), b.begin() + static_cast<long>(at));
  out.push_back(static_cast<std::uint8_t>(len & 0xFF));
  out.push_back(static_cast<std::uint8_t>(len >> 8));
  out.insert(out.end(), rec.begin(), rec.end());
  const std::size_t next = at + 2 + le16(b, at);
  out.insert(out.end(), b.begin() + static_cast<long>(next), b.end());
  return out;
}

Bytes field(const Bytes& b, std::size_t at) {
  return Bytes(b.begin() + static_cast<long>(at + 2),
               b.begin() + static_cast<long>(at + 2 + le16(b, at)));
}

// The record at `at` without its last byte, under a length one less.
Bytes shortened(const Bytes& b, std::size_t at) {
  Bytes rec = field(b, at);
  EXPECT_EQ(rec.size(), 3u + rec[0] * rec[1]) << "the shipped record is not exactly its image";
  rec.pop_back();
  return replace(b, at, rec, static_cast<std::uint16_t>(rec.size()));
}

Bytes image(int w, int h, std::uint8_t colour = 9) {
  Bytes b{static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(h), 0};
  b.resize(3 + static_cast<std::size_t>(w * h), colour);
  return b;
}

// ---- high-score tables

Bytes hirecord(const std::string& name, std::uint16_t score) {
  Bytes r(12, 0);
  std::memcpy(r.data(), name.data(), std::min<std::size_t>(name.size(), 10));
  r[10] = static_cast<std::uint8_t>(score & 0xFF);
  r[11] = static_cast<std::uint8_t>(score >> 8);
  return r;
}

// Ten records in rank order, two names filling their whole field, one with
// bytes after its zero.
Bytes hitable() {
  Bytes t;
  const char* names[10] = {"Tenletters", "Ann", "Bo",  "NoZeroHere", "Cyd",
                           "Dee",        "Eve", "Flo", "Gus",        "Hal"};
  for (int k = 0; k < 10; ++k) {
    Bytes r = hirecord(names[k], static_cast<std::uint16_t>(5000 - 300 * k));
    t.insert(t.end(), r.begin(), r.end());
  }
  std::memcpy(t.data() + 12 * 2 + 3, "junk", 4);  // "Bo", zero, then junk
  return t;
}

// What the high-score screen writes back after reading `file` when the
// score earns no place: each whole record as read (a name cut after 9
// characters, zero-filled after its end), the default table for the rest.
Bytes rewritten(const std::optional<Bytes>& file) {
  Bytes out;
  for (int k = 0; k < 10; ++k) {
    Bytes r;
    if (file && file->size() >= static_cast<std::size_t>(12 * (k + 1))) {
      r.assign(file->begin() + 12 * k, file->begin() + 12 * k + 12);
      std::size_t n = 0;
      while (n < 9 && r[n]) ++n;
      std::fill(r.begin() + static_cast<long>(n), r.begin() + 10, 0);
    } else {
      r = hirecord(qv::defnames[k], static_cast<std::uint16_t>(1000 - 100 * k));
    }
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

// ---- the runs

enum class Tour {
  none,      // a file that is refused: no key is needed
  story,     // the story screen for a while, then quit
  campaign,  // a campaign lost in wave 1 (score 0), the high-score screen, quit
};

struct Case {
  std::string what;
  std::optional<Bytes> spr, scn, hi;  // nullopt: no such file
  int status = 0;                     // 0: the game ran and was quit
  Tour tour = Tour::none;
  std::optional<Bytes> hi_after;  // the table the campaign leaves
};

Case make(std::string what, std::optional<Bytes> spr, std::optional<Bytes> scn,
          std::optional<Bytes> hi, int status, Tour tour = Tour::none,
          std::optional<Bytes> hi_after = std::nullopt) {
  Case c;
  c.what = std::move(what);
  c.spr = std::move(spr);
  c.scn = std::move(scn);
  c.hi = std::move(hi);
  c.status = status;
  c.tour = tour;
  c.hi_after = std::move(hi_after);
  return c;
}

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.what;
}

const char* message(int status) {
  switch (status) {
    case 1:
      return "\nOut of memory";
    case 2:
      return "\nError opening file qorvan.spr";
    case 3:
      return "\nError opening file qorvan.scn";
  }
  return "\nBack to the sad, Zeb-ridden real world...";
}

bool endswith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Keys typed at once wait in the console's buffer: the menu takes the 1, the
// high-score screen the two Enters (a name and "Press a key", or "Press a
// key" and one the menu ignores), the menu the 3. The campaign hears only
// Ctrl, pressed once a second, which ends the end screen; Ctrl never reaches
// the console's buffer.
std::string campaignkeys() {
  std::string s = "0.5 type 1\n0.7 press enter\n0.8 press enter\n0.9 type 3\n";
  for (int t = 2; t <= 120; ++t) s += std::to_string(t) + " press lctrl\n";
  return s;
}

constexpr std::uint64_t kStoryLook = sec(9);

class DamagedFiles : public testing::TestWithParam<Case> {};

TEST_P(DamagedFiles, RunsOrEndsWithItsError) {
  const Case& c = GetParam();
  qvtest::Scratch dir(false);
  if (c.spr) dir.write("qorvan.spr", *c.spr);
  if (c.scn) dir.write("qorvan.scn", *c.scn);
  if (c.hi) dir.write("qorvan.hi", *c.hi);

  qvtest::Pc pc;
  bool story_shown = false;
  if (c.tour == Tour::story) {
    pc.script("0.5 type 2\n10 press esc\n11 type 3\n");
    // The band under the story: row y in colour y - 68, left of the logo.
    pc.host.at(kStoryLook, [&](std::uint64_t, const emu::Screen& s) {
      story_shown = s.mode == emu::VideoMode::vga320x200 && s.vram[150 * 320] == 150 - 68 &&
                    s.vram[199 * 320 + 319] == 199 - 68;
    });
  } else if (c.tour == Tour::campaign) {
    pc.script(campaignkeys());
  }
  pc.host.set_until(sec(600));
  const int status = pc.boot();

  EXPECT_EQ(status, c.status);
  const std::string& console = pc.host.console();
  EXPECT_TRUE(endswith(console, message(c.status))) << console;
  if (c.status != 0) {
    // The start-up lines stay above the message.
    EXPECT_NE(console.find("\nDetecting Adlib soundcard..."), std::string::npos) << console;
  }
  if (c.tour == Tour::story) {
    EXPECT_TRUE(story_shown);
  }
  if (c.tour == Tour::campaign) {
    ASSERT_TRUE(c.hi_after.has_value());
    EXPECT_EQ(dir.read("qorvan.hi"), *c.hi_after);
  }
}

std::vector<Case> sprcases() {
  const Bytes spr = shipped("qorvan.spr"), scn = shipped("qorvan.scn");
  const auto at = records(spr, 768, 13);
  const Bytes defaults = rewritten(std::nullopt);
  auto refused = [&](std::string what, Bytes b) { return make(what, b, scn, {}, 2); };
  auto runs = [&](std::string what, Bytes b) {
    return make(what, b, scn, {}, 0, Tour::campaign, defaults);
  };

  std::vector<Case> v;
  v.push_back(make("SprMissing", {}, scn, {}, 2));
  v.push_back(refused("SprEmpty", {}));
  v.push_back(refused("SprCutInPalette", cut(spr, 400)));
  v.push_back(refused("SprPaletteOnly", cut(spr, 768)));
  const std::uint16_t buffers[13] = {201, 201, 201, 201, 201, 1329, 1329,
                                     989, 989, 989, 989, 989, 989};
  for (int k = 0; k < 13; ++k) {
    const std::string r = "SprRecord" + std::to_string(k + 1);
    const std::size_t len = le16(spr, at[k]);
    v.push_back(refused(r + "CutInLength", cut(spr, at[k] + 1)));
    v.push_back(refused(r + "CutInHeader", cut(spr, at[k] + 2 + 2)));
    v.push_back(refused(r + "CutInPixels", cut(spr, at[k] + 2 + len / 2 + 2)));
    Bytes zero = spr;
    put16(zero, at[k], 0);
    v.push_back(refused(r + "Length0", zero));
    // The image padded out to one more than its buffer holds.
    Bytes big = field(spr, at[k]);
    big.resize(buffers[k] + 1u, 0);
    v.push_back(refused(r + "LongerThanBuffer", replace(spr, at[k], big, buffers[k] + 1)));
    Bytes most = spr;
    put16(most, at[k], 65535);
    v.push_back(refused(r + "Length65535", most));
    // The length one short of the image its header names.
    v.push_back(refused(r + "LengthShortOfHeader", shortened(spr, at[k])));
    // The record longer than its image, within the buffer: loads.
    Bytes pad = field(spr, at[k]);
    pad.resize(buffers[k], 0xEE);
    v.push_back(runs(r + "PaddedToBuffer", replace(spr, at[k], pad, buffers[k])));
  }
  v.push_back(refused("SprZebTooWide", replace(spr, at[7], image(36, 27), 3 + 36 * 27)));
  v.push_back(refused("SprHarpoonTooHigh", replace(spr, at[4], image(9, 20), 3 + 9 * 20)));
  v.push_back(refused("SprGunTooWide", replace(spr, at[5], image(41, 20), 3 + 41 * 20)));
  v.push_back(refused("SprBombTooWide", replace(spr, at[0], image(26, 7), 3 + 26 * 7)));
  v.push_back(
      runs("SprSmallImages", replace(replace(spr, at[7], image(1, 1), 4), at[0], image(0, 0), 3)));
  Bytes tail = spr;
  tail.resize(spr.size() + 500, 0x5A);
  v.push_back(runs("SprTrailingBytes", tail));
  v.push_back(refused("SprRandomBytes", noise(spr.size(), 1)));
  v.push_back(refused("SprRandomAfterPalette", [&] {
    Bytes b = cut(spr, 768);
    const Bytes n = noise(4000, 2);
    b.insert(b.end(), n.begin(), n.end());
    return b;
  }()));
  return v;
}

std::vector<Case> scncases() {
  const Bytes spr = shipped("qorvan.spr"), scn = shipped("qorvan.scn");
  const auto at = records(scn, 64768, 2);  // logo, background
  const std::size_t l1 = le16(scn, at[0]), l2 = le16(scn, at[1]);
  auto refused = [&](std::string what, Bytes b, int code = 3) {
    return make(what, spr, b, {}, code);
  };
  auto runs = [&](std::string what, Bytes b) { return make(what, spr, b, {}, 0, Tour::story); };

  std::vector<Case> v;
  v.push_back(make("ScnMissing", spr, {}, {}, 3));
  v.push_back(refused("ScnEmpty", {}));
  v.push_back(refused("ScnCutInPalette", cut(scn, 500)));
  v.push_back(refused("ScnCutInTitle", cut(scn, 768 + 32000)));
  v.push_back(refused("ScnTitleOnly", cut(scn, 64768)));
  v.push_back(refused("ScnCutInLogoLength", cut(scn, at[0] + 1)));
  v.push_back(refused("ScnCutInLogoHeader", cut(scn, at[0] + 2 + 1)));
  v.push_back(refused("ScnCutInLogo", cut(scn, at[0] + 2 + l1 / 2)));
  v.push_back(refused("ScnLogoOnly", cut(scn, at[1])));
  v.push_back(refused("ScnCutInBackgroundLength", cut(scn, at[1] + 1)));
  v.push_back(refused("ScnCutInBackground", cut(scn, at[1] + 2 + l2 / 2)));
  v.push_back(refused("ScnLastByteMissing", cut(scn, scn.size() - 1)));
  for (int k = 0; k < 2; ++k) {
    const std::string r = k == 0 ? "ScnLogo" : "ScnBackground";
    Bytes zero = scn;
    put16(zero, at[k], 0);
    v.push_back(refused(r + "Length0", zero, 1));
    // One byte more than the record: the next length starts a byte late.
    Bytes more = scn;
    put16(more, at[k], static_cast<std::uint16_t>(le16(scn, at[k]) + 1));
    v.push_back(refused(r + "OneMoreThanRecord", more));
    Bytes most = scn;
    put16(most, at[k], 65535);
    v.push_back(refused(r + "Length65535", most));
    v.push_back(refused(r + "LengthShortOfHeader", shortened(scn, at[k])));
    Bytes pad = field(scn, at[k]);
    pad.resize(pad.size() + 700, 0xEE);
    v.push_back(
        runs(r + "PaddedRecord", replace(scn, at[k], pad, static_cast<std::uint16_t>(pad.size()))));
  }
  // A record of 65,535 bytes that holds its image: the largest buffer.
  {
    Bytes huge = field(scn, at[1]);
    huge.resize(65535, 0x11);
    v.push_back(runs("ScnBackground65535Whole", replace(scn, at[1], huge, 65535)));
  }
  auto withlogo = [&](const Bytes& logo) {
    return replace(scn, at[0], logo, static_cast<std::uint16_t>(logo.size()));
  };
  auto withback = [&](const Bytes& back) {
    return replace(scn, at[1], back, static_cast<std::uint16_t>(back.size()));
  };
  v.push_back(refused("ScnBackgroundNarrow", withback(image(126, 99))));
  v.push_back(refused("ScnBackgroundWide", withback(image(128, 99))));
  v.push_back(refused("ScnBackgroundLow", withback(image(127, 98))));
  v.push_back(runs("ScnBackgroundTall", withback(image(127, 200))));
  v.push_back(refused("ScnLogoHigh", withlogo(image(100, 93))));
  v.push_back(runs("ScnLogoWidest", withlogo(image(255, 92))));
  v.push_back(runs("ScnLogoEmpty", withlogo(image(0, 0))));
  Bytes tail = scn;
  tail.resize(scn.size() + 1000, 0x77);
  v.push_back(runs("ScnTrailingBytes", tail));
  v.push_back(refused("ScnRandomBytes", noise(scn.size(), 3)));
  v.push_back(refused("ScnRandomAfterTitle", [&] {
    Bytes b = cut(scn, 64768);
    const Bytes n = noise(5000, 4);
    b.insert(b.end(), n.begin(), n.end());
    return b;
  }()));
  return v;
}

std::vector<Case> hicases() {
  const Bytes spr = shipped("qorvan.spr"), scn = shipped("qorvan.scn");
  const Bytes table = hitable();
  auto played = [&](std::string what, std::optional<Bytes> hi, Bytes after) {
    return make(what, spr, scn, hi, 0, Tour::campaign, after);
  };
  std::vector<Case> v;
  v.push_back(played("HiMissing", std::nullopt, rewritten(std::nullopt)));
  for (std::size_t n = 0; n <= 121; ++n) {
    Bytes b = cut(table, std::min<std::size_t>(n, 120));
    if (n == 121) b.push_back('!');
    v.push_back(played("HiLength" + std::to_string(n), b, rewritten(b)));
  }
  // Out of order: kept as it is when no score is added...
  Bytes mixed;
  for (int k : {3, 0, 9, 1, 5, 2, 8, 4, 7, 6})
    mixed.insert(mixed.end(), table.begin() + 12 * k, table.begin() + 12 * k + 12);
  v.push_back(played("HiUnsorted", mixed, rewritten(mixed)));
  // ...and sorted once one is: a tenth score of 0 lets the campaign's 0
  // take the tenth place, under the empty name typed.
  Bytes lowest = mixed;
  lowest[12 * 9 + 10] = 0;
  lowest[12 * 9 + 11] = 0;
  Bytes sorted;
  for (int k : {0, 1, 2, 3, 4, 5, 7, 8, 9}) {
    Bytes r = rewritten(table);
    sorted.insert(sorted.end(), r.begin() + 12 * k, r.begin() + 12 * k + 12);
  }
  Bytes empty = hirecord("", 0);
  sorted.insert(sorted.end(), empty.begin(), empty.end());
  v.push_back(played("HiUnsortedNewEntry", lowest, sorted));
  Bytes nozero(120, 'Z');
  v.push_back(played("HiNoZeroAnywhere", nozero, rewritten(nozero)));
  v.push_back(played("HiRandomBytes", noise(120, 5), rewritten(noise(120, 5))));
  return v;
}

std::vector<Case> allcases() {
  std::vector<Case> v = sprcases();
  for (auto* more : {scncases, hicases}) {
    auto m = more();
    v.insert(v.end(), m.begin(), m.end());
  }
  return v;
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedFiles, testing::ValuesIn(allcases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.what; });

}  // namespace
