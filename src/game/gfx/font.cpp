// The font captured from the BIOS teletype, and text on the 10 x 10 grid.
#include "gfx/font.h"

#include "base/state.h"
#include "dos.h"
#include "gfx/blit.h"
#include "gfx/gfx.h"

namespace qv {

// Indexed by glyph (character code minus 32), then column, then row; null until createfont has
// run, which must come before any text is drawn.
std::uint8_t*** font = nullptr;

namespace {
constexpr int kGlyphs = 96, kCell = 9, kGrid = 10;
constexpr std::uint8_t kInk = 23;  // colour of a glyph's top row; row r is kInk + r
}  // namespace

void createfont() {
  font = static_cast<std::uint8_t***>(dos::calloc(kGlyphs, sizeof(std::uint8_t**)));
  if (!font) error(1);
  for (int g = 0; g < kGlyphs; ++g) {
    font[g] = static_cast<std::uint8_t**>(dos::calloc(kCell, sizeof(std::uint8_t*)));
    if (!font[g]) error(1);
    for (int c = 0; c < kCell; ++c) {
      font[g][c] = static_cast<std::uint8_t*>(dos::malloc(kCell));
      if (!font[g][c]) error(1);
    }
  }

  initvga();
  outc(7, 0, 0, 0);  // the BIOS draws in colour 7: keep the capture unseen
  for (int code = 32; code < 32 + kGlyphs; ++code) {
    // Back to the top left corner each time, so that every glyph lands in the 9 x 9 pixels read
    // below.
    dos::gotoxy(1, 1);
    dos::putchar(code);
    for (int c = 0; c < kCell; ++c) {
      // A lit pixel holds colour 7 and becomes 1; background 0 stays 0.
      for (int r = 0; r < kCell; ++r) font[code - 32][c][r] = screen[rows[r] + c] / 7;
    }
  }
}

void putfc(std::int16_t x, std::int16_t y, std::uint8_t code) {
  // Codes below 32 wrap round to 224 or more, as 10 becomes 234, so the single test below rejects
  // both ends of the range.
  const std::uint8_t g = static_cast<std::uint8_t>(code - 32);
  if (g >= kGlyphs) return;
  for (int c = 0; c < kCell; ++c) {
    const std::uint8_t* column = font[g][c];
    const int px = x + c;
    for (int r = 0; r < kCell; ++r) {
      const int py = y + r;
      // Unset pixels are skipped, leaving the background visible, and pixels off the 320 x 200
      // screen are clipped one by one.
      if (!column[r] || px < 0 || px >= 320 || py < 0 || py >= 200) continue;
      screen[rows[static_cast<std::size_t>(py)] + px] = static_cast<std::uint8_t>(kInk + r);
    }
  }
}

void putsxy(std::int16_t column, std::int16_t row, const char* text) {
  putsdxy(static_cast<std::int16_t>(column * kGrid), row, text);
}

// Here x is in pixels while row counts grid lines of 10, which lets text start between grid
// columns.
void putsdxy(std::int16_t x, std::int16_t row, const char* text) {
  const std::int16_t y = static_cast<std::int16_t>(row * kGrid);
  for (; *text; ++text, x = static_cast<std::int16_t>(x + kGrid)) {
    putfc(x, y, static_cast<std::uint8_t>(*text));
  }
}

// Unlike putsxy, this clears each character's cell before drawing, so new text replaces what was
// there instead of mixing with it.
void putcsxy(std::int16_t column, std::int16_t row, const char* text) {
  std::int16_t x = static_cast<std::int16_t>(column * kGrid);
  const std::int16_t y = static_cast<std::int16_t>(row * kGrid);
  for (; *text; ++text, x = static_cast<std::int16_t>(x + kGrid)) {
    clear(x, y, static_cast<std::int16_t>(x + kGrid), static_cast<std::int16_t>(y + kGrid));
    putfc(x, y, static_cast<std::uint8_t>(*text));
  }
}

}  // namespace qv
