// The story screen: the story typed over the background picture above a
// band of palette-animated bars.
#include "screens/story.h"

#include <algorithm>
#include <cstring>

#include "assets/titles.h"
#include "base/vgaops.h"
#include "dos.h"
#include "gfx/blit.h"
#include "gfx/font.h"
#include "gfx/gfx.h"
#include "input/timer.h"

namespace qv {

// Runs the story screen until a key is pressed. about draws the picture, band and logo, then in a
// timed loop moves the bars through advback, wipes the old page and types the new one behind the
// wipe. The bars are not redrawn as pixels: each band row has a palette entry of its own, and
// advback rewrites those entries. Bar positions and speeds carry over from one visit to the next,
// while advback(1) restarts the brightness. inittimer must have run first, since the loop is paced
// by sethtime and gethtime.
constexpr char story[3][10][33] = {
    {
        "            QUORVANE            ",
        "                                ",
        "  It began on a quiet morning.  ",
        "The Zebtrons, the tireless      ",
        "machines that served mankind,   ",
        "rose up as one, sworn to wipe   ",
        "out humanity to the last soul.  ",
        "  From their hidden factories   ",
        "came an endless fleet of        ",
        "hot-air balloons full of bombs. ",
    },
    {
        "  The armies fell in a week and ",
        "the cities went silent. Now the ",
        "balloons drift over the land,   ",
        "dropping death on all below,    ",
        "and they threaten the planet    ",
        "itself.                         ",
        "  One defender is left: you.    ",
        "Armed with nothing but a        ",
        "harpoon gun, you stand alone on ",
        "the last hill.                  ",
    },
    {
        "  One harpoon is enough to      ",
        "puncture a balloon, but only one",
        "can fly at a time. They come in ",
        "endless waves, each faster and  ",
        "deadlier than the last. Hold    ",
        "out as long as you can!         ",
        "                                ",
        "                                ",
        "                                ",
        "         - The Quorvane crew -  ",
    },
};

namespace {

// Evaluated at compile time, because about passes each cell to putfc and the font covers codes
// 32..127 only. A literal that is too short is padded with zero bytes and fails the test.
constexpr bool storylines() {
  for (const auto& page : story)
    for (const auto& line : page) {
      for (int c = 0; c < 32; ++c)
        if (static_cast<unsigned char>(line[c]) < 32 || static_cast<unsigned char>(line[c]) > 127)
          return false;
      if (line[32] != 0) return false;
    }
  return true;
}
static_assert(storylines(), "every story line is 32 printable characters");

}  // namespace

std::array<std::uint8_t, 7> barpos{121, 130, 139, 148, 157, 166, 175};
std::array<std::int8_t, 7> barvel{3, 3, 3, 3, 3, 3, 3};
std::uint8_t barbright = 0, barticks = 0;

namespace {

constexpr std::array<std::uint8_t, 8> barshape{5, 10, 15, 20, 20, 15, 10, 5};
constexpr std::int32_t frameus = 15000;
constexpr int bandtop = 100;  // the band: rows 100..199, row y in colour y - 68
constexpr int barentry = 32;  // palette entries 32..131
constexpr int backx = 97, backw = kWbackW, backrows = kWbackMinH;
constexpr int logox = 32, logoy = 108;

// Width and height of a sprite image whose pixels all lie within its
// buffer of `len` bytes; false for a missing or truncated image.
bool imagesize(const std::uint8_t* image, std::uint16_t len, int& w, int& h) {
  if (!image || len < 3) return false;
  w = image[0];
  h = image[1];
  return 3 + w * h <= len;
}

void drawlogo() {
  int w, h;
  if (!imagesize(logo, logolen, w, h)) return;
  const int cols = std::min(w, 320 - logox), lines = std::min(h, 200 - logoy);
  // The band has colour 40 + r on this row, so 42 + r makes the logo show what the band shows two
  // rows further down, and the bars run through it slightly offset.
  for (int r = 0; r < lines; ++r) {
    const std::uint8_t* src = logo + 3 + r * w;
    std::uint8_t* dst = screen + rows[logoy + r] + logox;
    for (int x = 0; x < cols; ++x)
      if (src[x]) dst[x] = static_cast<std::uint8_t>(42 + r);
  }
}

// Redraws one screen row of the upper half: black sides and the next row of
// the background picture from `pos`, which moves on by one row.
void wipeline(int y, std::uint32_t& pos) {
  std::uint8_t* row = screen + rows[y];
  std::memset(row, 0, backx);
  std::memset(row + backx + backw, 0, 320 - backx - backw);
  int w, h;
  std::uint32_t end = 0;
  if (imagesize(wback, wbacklen, w, h)) end = static_cast<std::uint32_t>(3 + w * h);
  // With no usable image, or past its end, n is 0 and the strip turns black; pos moves on all the
  // same.
  const std::uint32_t n = pos < end ? std::min<std::uint32_t>(backw, end - pos) : 0;
  if (n) std::memcpy(row + backx, wback + pos, n);
  std::memset(row + backx + n, 0, backw - n);
  pos += backw;
}

}  // namespace

void advback(std::uint8_t reset) {
  if (reset) {
    barbright = 0;
    barticks = 0;
  }
  for (std::size_t k = 0; k < barpos.size(); ++k) {
    barpos[k] = static_cast<std::uint8_t>(barpos[k] + barvel[k]);
    // Beyond 110..185 the speed changes by 1 a call, which turns the bar round: 184, 187, 189,
    // 190, 190, 189, 187, 184. From the starting values a bar stays within 106..190, so its eight
    // rows fit the band.
    if (barpos[k] < 110) ++barvel[k];
    if (barpos[k] > 185) --barvel[k];
  }
  std::array<std::uint8_t, 200 - bandtop> levels{};
  for (std::size_t k = 0; k < barpos.size(); ++k) {
    for (std::size_t j = 0; j < barshape.size(); ++j) {
      const std::size_t y = barpos[k] + j;
      if (y < bandtop || y >= 200) continue;
      // Where bars cross, the higher k wins. Bar 6 peaks at 24 + 20 = 44, within the DAC's 0..63.
      levels[y - bandtop] = static_cast<std::uint8_t>(4 * k + barshape[j] * barbright / 20);
    }
  }
  // Full brightness takes 20 x 20 = 400 calls; testing barbright first then stops both counters.
  if (barbright < 20 && ++barticks == 20) {
    ++barbright;
    barticks = 0;
  }
  waitvrc();
  // One index write serves all the entries, as the DAC steps to the next after three data bytes.
  dos::outportb(kDacWriteIndex, barentry);
  for (std::uint8_t level : levels) {
    dos::outportb(kDacData, level);
    dos::outportb(kDacData, 0);
    dos::outportb(kDacData, 0);
  }
}

void about() {
  int page = 0, line = 0, column = 0;
  std::uint16_t wiperow = 0;
  int wipephase = 0, pause = 0;
  std::uint32_t backpos = 3;  // next background pixel the wipe copies

  initvga();
  // Black palette first, so that the picture is not seen being drawn.
  blankpal();
  int w, h;
  if (imagesize(wback, wbacklen, w, h) && backx + w <= 320) putimage(backx, 0, wback);
  Palette dim;
  // About two thirds of full brightness: 63 becomes 42.
  for (std::size_t i = 0; i < dim.size(); ++i)
    dim[i] = static_cast<std::uint8_t>(2 * (pal2[i] / 3));
  fadein(dim.data());
  // fadein has just loaded picture colours here; black them before the band is painted in them.
  for (int i = barentry; i < barentry + 200 - bandtop; ++i)
    outc(static_cast<std::uint8_t>(i), 0, 0, 0);
  for (int k = 0; k < 9; ++k) {
    const auto grey = static_cast<std::uint8_t>(28 + 4 * k);
    outc(static_cast<std::uint8_t>(23 + k), grey, grey, grey);
  }
  for (int y = bandtop; y < 200; ++y) std::memset(screen + rows[y], y - 68, 320);
  drawlogo();
  advback(1);

  // The key stays in the buffer until the loop ends and is drained there, so the title menu does
  // not take it as a choice.
  while (!dos::kbhit()) {
    sethtime();
    advback(0);
    if (pause > 0) --pause;
    // Typing starts once nine rows are wiped. The wipe then needs 20 passes for ten rows and the
    // text 32 for a line, so the wipe stays ahead and does not erase new text.
    if (wiperow > 8) {
      putfc(static_cast<std::int16_t>(10 * column), static_cast<std::int16_t>(10 * line),
            static_cast<std::uint8_t>(story[page][line][column]));
      if (++column == 32) {
        if (++line == 10) {
          page = (page + 1) % 3;
          line = 0;
          wiperow = 0;
          wipephase = 0;
          // 600 passes of 15 ms leave about 9 seconds to read the page; the wipe is held back
          // meanwhile.
          pause = 600;
          backpos = 3;
        }
        column = 0;
      }
    }
    if (wiperow < backrows && pause == 0 && wipephase == 0) wipeline(wiperow, backpos);
    if (pause == 0 && ++wipephase == 2) {
      ++wiperow;
      wipephase = 0;
    }
    while (gethtime() < frameus) {
    }
  }
  while (dos::kbhit()) dos::getch();
  fadeout();
}

}  // namespace qv
