// The BIOS character set: every glyph legible and apart from its neighbours.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "font8x8.h"

namespace {

// Looks glyphs up in a table whose entry 0 is the space, so 'A' (65) is entry 33 and c must not be
// below 32.
const emu::Glyph8& glyph(char c) {
  return emu::kFont8x8[static_cast<unsigned char>(c) - 32];
}

TEST(FontBios, EveryPrintableGlyphHasInkAndItsOwnShape) {
  EXPECT_EQ(emu::Glyph8{}, glyph(' '));
  std::set<emu::Glyph8> seen;
  // Starts past the blank space and takes in code 127, the table's entry 95.
  for (int code = 33; code < 128; ++code) {
    const emu::Glyph8& g = emu::kFont8x8[code - 32];
    EXPECT_NE(emu::Glyph8{}, g) << "code " << code;
    EXPECT_TRUE(seen.insert(g).second) << "code " << code << " repeats a glyph";
  }
}

TEST(FontBios, LettersAndDigitsKeepTheirColumnAndRowApart) {
  const std::string descenders = "gjpqy";
  std::string alnum;
  for (char c = '0'; c <= '9'; ++c) alnum += c;
  for (char c = 'A'; c <= 'Z'; ++c) alnum += c;
  for (char c = 'a'; c <= 'z'; ++c) alnum += c;
  for (const char c : alnum) {
    const emu::Glyph8& g = glyph(c);
    // Bit 0 is the rightmost pixel; left clear, it keeps adjacent letters from touching.
    for (int r = 0; r < 8; ++r) EXPECT_EQ(0, g[r] & 1) << c << " inks column 7 in row " << r;
    const bool descends = descenders.find(c) != std::string::npos;
    // Checks both ways: descenders must reach row 7, and all others must leave it empty.
    EXPECT_EQ(descends, g[7] != 0) << c;
    EXPECT_NE(0, g[0] | g[1] | g[2]) << c << " has no ink in its top rows";
  }
}

}  // namespace
