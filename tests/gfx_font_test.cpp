// The font captured from the BIOS teletype, and text on the 10 x 10 grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "font8x8.h"
#include "gfx/font.h"
#include "gfx/gfx.h"
#include "support/harness.h"
#include "support/screen_check.h"

namespace {

using qvtest::kBack;

// Columns and rows from 8 up count as blank. These tests come before the table lookup, so callers
// may pass a ninth row or even whole screen coordinates, but code must be at least 32. Bit 0x80 is
// the leftmost column.
bool bios_ink(int code, int c, int r) {
  return c < 8 && r < 8 && (emu::kFont8x8[code - 32][r] & (0x80 >> c)) != 0;
}

TEST(GfxFont, CaptureHoldsTheBiosGlyphs) {
  qvtest::Pc pc;
  pc.run([&] {
    const std::size_t before = pc.machine.arena_allocations();
    qv::createfont();
    // 864 is 96 * 9, which fits one outer table, 96 glyphs and nine columns for each glyph.
    EXPECT_EQ(1u + 96u + 864u, pc.machine.arena_allocations() - before);

    for (int code = 32; code < 128; ++code) {
      for (int c = 0; c < 9; ++c) {
        for (int r = 0; r < 9; ++r) {
          // The captured font is indexed by column before row, while the BIOS table is indexed by
          // row with columns as bits.
          ASSERT_EQ(bios_ink(code, c, r) ? 1 : 0, qv::font[code - 32][c][r])
              << "code " << code << " column " << c << " row " << r;
        }
      }
    }
    // Mode 13h, the capture drawn in a black entry 7, the last glyph left
    // in the top-left cell and nothing elsewhere.
    EXPECT_EQ(emu::VideoMode::vga320x200, pc.machine.vga().mode());
    // Entry 7 occupies bytes 21 to 23, and the OR is 0 only if all three are. The comparison below
    // starts at byte 24, so entries 0 to 6 are not checked.
    EXPECT_EQ(0, pc.dac()[21] | pc.dac()[22] | pc.dac()[23]);
    EXPECT_EQ(0, std::memcmp(pc.dac() + 24, emu::default_palette_vga().data() + 24, 768 - 24));
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        // Screen coordinates double as glyph coordinates here: only the top-left 8 x 8 pixels can
        // be ink, and all others must be 0.
        ASSERT_EQ(bios_ink(127, x, y) ? 7 : 0, qv::screen[y * 320 + x]) << x << ", " << y;
      }
    }
  });
}

TEST(GfxFont, CaptureIsBlankWhenStandardOutputIsRedirected) {
  qvtest::Pc pc(emu::Settings{.stdout_console = false});
  EXPECT_EQ(0, pc.run([&] {
    qv::createfont();
    for (int g = 0; g < 96; ++g) {
      for (int c = 0; c < 9; ++c) {
        for (int r = 0; r < 9; ++r) ASSERT_EQ(0, qv::font[g][c][r]) << g;
      }
    }
    qv::initvga();
    // Blank glyphs have no ink to draw, so the screen must still be all 0 after this call.
    qv::putsxy(0, 0, "ABC");
    EXPECT_TRUE(std::all_of(qv::screen, qv::screen + 64000, [](std::uint8_t b) { return b == 0; }));
  }));
}

// Where the text of one call lands: character k at (x + 10k, y).
struct Text {
  // Pixels, not grid cells: putsxy(3, 4) is listed as 30, 40, while putsdxy(60, 8) is 60, 80
  // because only its row is scaled.
  int x, y;
  std::string s;
  bool clears;
};

struct Case {
  std::string name;
  std::function<void()> draw;
  std::vector<Text> texts;  // in drawing order
};

TEST(GfxFont, TextLandsOnItsCellsInTheGreyRamp) {
  const std::vector<Case> cases = {
      {"putsxy", [] { qv::putsxy(3, 4, "Ag!"); }, {{30, 40, "Ag!", false}}},
      {"putsxy of a space draws nothing", [] { qv::putsxy(0, 0, " "); }, {}},
      {"putcsxy of a space clears its cell", [] { qv::putcsxy(2, 2, " "); }, {{20, 20, " ", true}}},
      {"putcsxy clears 11 rows of each cell, none below the screen",
       [] { qv::putcsxy(31, 19, "y"); },
       {{310, 190, "y", true}}},
      {"putcsxy cells in a row", [] { qv::putcsxy(0, 5, "Zeb"); }, {{0, 50, "Zeb", true}}},
      {"putsxy over text keeps the old ink",
       [] {
         qv::putsxy(10, 10, "O");
         qv::putsxy(10, 10, "X");
       },
       {{100, 100, "O", false}, {100, 100, "X", false}}},
      {"putcsxy over text replaces it",
       [] {
         qv::putsxy(10, 10, "O");
         qv::putcsxy(10, 10, "X");
       },
       {{100, 100, "O", false}, {100, 100, "X", true}}},
      {"empty strings",
       [] {
         qv::putsxy(1, 1, "");
         qv::putsdxy(1, 1, "");
         qv::putcsxy(1, 1, "");
       },
       {}},
      {"putsdxy at x 60 row 8", [] { qv::putsdxy(60, 8, "Hi"); }, {{60, 80, "Hi", false}}},
      {"putsdxy off the grid", [] { qv::putsdxy(7, 1, "jq"); }, {{7, 10, "jq", false}}},
      {"putfc at any pixel", [] { qv::putfc(311, 191, '@'); }, {{311, 191, "@", false}}},
  };

  qvtest::Pc pc;
  pc.run([&] {
    // The glyphs must be captured before any text is drawn; initvga then follows, as in the
    // redirected case.
    qv::createfont();
    qv::initvga();
    for (const Case& c : cases) {
      std::fill(qv::screen, qv::screen + 64000, kBack);
      c.draw();
      std::vector<std::uint8_t> want(64000, kBack);
      for (const Text& t : c.texts) {
        // Texts are applied in order, so a clearing one wipes earlier ink in its cells and a plain
        // one adds to it.
        for (std::size_t k = 0; k < t.s.size(); ++k) {
          const int x0 = t.x + 10 * static_cast<int>(k);
          if (t.clears) {
            // The inclusive bound gives eleven rows, one more than the grid step. At y 190 the
            // limit of 199 leaves ten and keeps the fill inside the buffer.
            for (int y = t.y; y <= std::min(t.y + 10, 199); ++y)
              std::fill_n(&want[y * 320 + x0], 10, 0);
          }
          for (int col = 0; col < 9; ++col) {
            for (int row = 0; row < 9; ++row) {
              if (bios_ink(static_cast<unsigned char>(t.s[k]), col, row)) {
                // Colour depends on the row within the glyph: row 0 gives 23 and row 7 gives 30.
                // Row 8 has no ink, so 31 does not occur.
                want[(t.y + row) * 320 + x0 + col] = static_cast<std::uint8_t>(23 + row);
              }
            }
          }
        }
      }
      qvtest::expect_screen(c.name, qv::screen, want);
    }

    // All 96 characters: the top row in entry 23, descenders in 30, never 31.
    std::fill(qv::screen, qv::screen + 64000, 0);
    std::string all;
    for (int code = 32; code < 128; ++code) all += static_cast<char>(code);
    for (int line = 0; line < 3; ++line) {
      // 32 characters of 10 pixels fill the 320-pixel width exactly. Using grid rows 0, 2 and 4
      // leaves an empty row between the lines.
      qv::putsxy(0, static_cast<std::int16_t>(2 * line), all.substr(32 * line, 32).c_str());
    }
    // The background is 0 here, so any other value is ink. If nothing were drawn, lo would stay
    // 255 and hi 0, and both checks would fail.
    int lo = 255, hi = 0;
    for (int i = 0; i < 64000; ++i) {
      if (qv::screen[i]) {
        lo = std::min<int>(lo, qv::screen[i]);
        hi = std::max<int>(hi, qv::screen[i]);
      }
    }
    EXPECT_EQ(23, lo);
    EXPECT_EQ(30, hi);
  });
}

}  // namespace
