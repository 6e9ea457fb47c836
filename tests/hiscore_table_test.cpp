// The high-score screen end to end: what it shows, what it stores, and the
// order the exchange sort leaves.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dos.h"
#include "gfx/font.h"
#include "screens/hiscore.h"
#include "support/harness.h"
#include "support/hitable.h"

namespace {

using qvtest::bytesof;
using qvtest::defaults;
using qvtest::Entry;
using qvtest::padded;
using qvtest::Table;
using qvtest::textat;

// Reads the table back from text video memory: entry k is on row k + 5, its name from column 5
// blank-padded to ten cells, its score right-aligned in the five cells from column 22. So 950 must
// show as " 950" with one more blank before it, and a shorter score also proves that no digit of
// an older one is left.
void expectshown(const std::uint8_t* vram, const Table& t) {
  EXPECT_EQ(textat(vram, 11, 3, 11), "High Scores");
  for (int k = 0; k < 10; ++k) {
    char score[8];
    std::snprintf(score, sizeof score, "%5u", t[k].score);
    EXPECT_EQ(textat(vram, 5, k + 5, 10), padded(t[k].name, 10)) << "row " << k;
    EXPECT_EQ(textat(vram, 22, k + 5, 5), score) << "row " << k;
  }
}

struct Case {
  // Doubles as the test's name in the suite, so it must be unique and hold only letters, digits
  // and underscores.
  const char* what;
  std::optional<Table> before;  // the file's table; none: no file
  std::uint16_t score;
  const char* keys;  // script
  Table after;
  int left = 0;  // the code left pending: the second of an extended last key
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of Case;
// without it a failure would dump the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.what;
}

// Builds an expected table: the entry goes in at `at`, those below move down one, and the cut to
// ten drops the old last one. It works on a copy, so the shared tables below stay as they are.
Table with(Table t, std::size_t at, Entry e) {
  t.insert(t.begin() + static_cast<long>(at), e);
  t.resize(10);
  return t;
}

// Three equal scores at the top. With N 2000 put in the tenth place, the exchange sort swaps it
// with A, and A then climbs back only past lower scores: N, B, C, A, not N, A, B, C.
const Table abc{{"A", 1000}, {"B", 1000}, {"C", 1000}, {"d", 700}, {"e", 600},
                {"f", 500},  {"g", 400},  {"h", 300},  {"i", 200}, {"j", 100}};
// The same effect in mid-table: 550 takes the tenth place and is swapped with F, which then stops
// behind its equal G.
const Table fg{{"a", 1000}, {"b", 900}, {"c", 800}, {"d", 700}, {"e", 600},
               {"F", 500},  {"G", 500}, {"h", 400}, {"i", 300}, {"j", 200}};
// Six scores are 32768 or more, which a signed 16-bit comparison would take for negative and sort
// below 30000.
const Table high{{"p", 50000}, {"q", 45000}, {"r", 40000}, {"s", 35000}, {"t", 33000},
                 {"u", 32768}, {"v", 30000}, {"w", 20000}, {"x", 10000}, {"y", 5000}};

class HiscoreTableCases : public testing::TestWithParam<Case> {};

TEST_P(HiscoreTableCases, ShowsSortsAndStores) {
  const Case& c = GetParam();
  qvtest::Scratch dir(false);
  if (c.before) dir.write("qorvan.hi", bytesof(*c.before));
  qvtest::Pc pc;
  pc.script(c.keys);
  // The -1 makes a run that stops before kbhit() fail the cases that expect no key pending.
  int pending = -1, left = 0;
  EXPECT_EQ(pc.run([&] {
    qv::createfont();
    qv::hiscore(c.score);
    // Asked before getch(), which would wait for a key if none were pending. An extended key gives
    // two codes and the screen takes just the first, so Down leaves 80 and Up 72.
    pending = dos::kbhit();
    if (pending) left = dos::getch();
  }),
            0);
  EXPECT_EQ(pending != 0, c.left != 0);
  EXPECT_EQ(left, c.left);
  // Holds without a file at the start too: NoFileZero expects the default table to be written
  // though a score of 0 earns no place.
  EXPECT_EQ(dir.read("qorvan.hi"), bytesof(c.after));
  EXPECT_TRUE(qvtest::temps(dir.path).empty());
  expectshown(pc.vram(), c.after);
  EXPECT_EQ(textat(pc.vram(), 10, 17, 11), "Press a key");
  EXPECT_EQ(textat(pc.vram(), 10, 16, 12), std::string(12, ' '));  // no "New score!!!" left
}

// The edges of earning a place: 100 equal to the tenth score gets in, 199 under a tenth of 200
// does not. In NineAndBackspace J and K are refused, backspace removes I, Y fills the ninth place
// and Z is refused, which leaves ABCDEFGHY.
INSTANTIATE_TEST_SUITE_P(
    Scores, HiscoreTableCases,
    testing::Values(
        Case{"NoFileZero", std::nullopt, 0, "0.5 press space", defaults()},
        Case{"EqualsTenth", std::nullopt, 100, "0.5 type TEN\n0.8 press enter\n1.0 press space",
             with(defaults(), 9, {"TEN", 100})},
        Case{"Into950", std::nullopt, 950, "0.5 type ZED\n0.8 press enter\n1.0 press space",
             with(defaults(), 1, {"ZED", 950})},
        Case{"EqualTopScores",
             abc,
             2000,
             "0.5 type N\n0.8 press enter\n1.0 press space",
             {{"N", 2000},
              {"B", 1000},
              {"C", 1000},
              {"A", 1000},
              {"d", 700},
              {"e", 600},
              {"f", 500},
              {"g", 400},
              {"h", 300},
              {"i", 200}}},
        Case{"EqualMiddleScores",
             fg,
             550,
             "0.5 type NEW\n0.8 press enter\n1.0 press space",
             {{"a", 1000},
              {"b", 900},
              {"c", 800},
              {"d", 700},
              {"e", 600},
              {"NEW", 550},
              {"G", 500},
              {"F", 500},
              {"h", 400},
              {"i", 300}}},
        Case{"Unsigned", high, 65535, "0.5 type MAX\n0.8 press enter\n1.0 press space",
             with(high, 0, {"MAX", 65535})},
        Case{"UnsignedTenth", high, 40000, "0.5 type MID\n0.8 press enter\n1.0 press space",
             with(high, 3, {"MID", 40000})},
        Case{"EnterFirst", std::nullopt, 500, "0.5 press enter\n1.0 press space",
             with(defaults(), 6, {"", 500})},
        Case{"NineAndBackspace", std::nullopt, 1000,
             "0.5 type ABCDEFGHIJK\n1.3 press backspace\n1.4 type YZ\n1.6 press enter\n"
             "1.8 press space",
             with(defaults(), 1, {"ABCDEFGHY", 1000})},
        Case{"IgnoredKeys", std::nullopt, 1000,
             "0.5 press backspace\n0.6 press left\n0.7 press f1\n0.8 press esc\n0.9 press tab\n"
             "1.0 type K\n1.1 press enter\n1.2 press down",
             with(defaults(), 1, {"K", 1000}), 80},
        Case{"NoPlaceKeepsFile", fg, 199, "0.5 press up", fg, 72}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.what; });

// Name entry as it is drawn: the cursor follows the name until the field is full.
TEST(HiscoreTable, CursorGoesAtNineCharacters) {
  qvtest::Scratch dir(false);
  qvtest::Pc pc;
  pc.script(
      "0.5 type ABCDEFGH\n1.0 type I\n1.2 type J\n1.4 press backspace\n1.6 press enter\n"
      "1.8 press space");
  std::vector<std::string> field;
  // Each sample falls between two script steps. Typed keys come 60 ms apart, so the H of the first
  // line is pressed at 0.92 s, just before the look at 0.95 s. The callbacks must be set before
  // the run, as they fire during it.
  for (double t : {0.45, 0.95, 1.15, 1.35, 1.55})
    pc.host.at(qvtest::sec(t), [&](std::uint64_t, const emu::Screen& s) {
      field.push_back(textat(s.vram, 11, 18, 12));
    });
  pc.run([] {
    qv::createfont();
    qv::hiscore(5000);
  });
  // Stops here if a sample is missing, since the lines below index all five.
  ASSERT_EQ(field.size(), 5u);
  EXPECT_EQ(field[0], "_           ");
  EXPECT_EQ(field[1], "ABCDEFGH_   ");
  EXPECT_EQ(field[2], "ABCDEFGHI   ");
  EXPECT_EQ(field[3], "ABCDEFGHI   ");  // a tenth character is refused
  // Backspace takes off I, as J never entered the name, and the freed cell shows the cursor again.
  EXPECT_EQ(field[4], "ABCDEFGH_   ");
}

}  // namespace
