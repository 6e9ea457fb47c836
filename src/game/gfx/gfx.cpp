// Mode 13h, the row table and the palette DAC.
#include "gfx/gfx.h"

#include "base/vgaops.h"
#include "dos.h"

namespace qv {

// Puts the screen into mode 13h and moves colours between memory and the VGA's DAC. A palette is
// 256 red, green, blue triples, handed to outcolor or incolor one entry at a time. The fades
// change a working copy step by step and load it through setpal. initvga has to run before screen
// or rows is used.
std::uint8_t* screen = nullptr;
std::array<std::uint16_t, 200> rows{};

namespace {
constexpr std::uint8_t kBlack[3] = {0, 0, 0};
}  // namespace

void initvga() {
  setmode(kVgaMode);
  screen = dos::mkfp(kVideoSegment, 0);
  for (std::uint16_t y = 0; y < rows.size(); ++y) rows[y] = static_cast<std::uint16_t>(y * 320);
}

void waitvrc() {
  // Let a retrace already under way finish, so that the caller gets the next one from its start.
  while (dos::inportb(kInputStatus) & kRetraceBit) {
  }
  while (!(dos::inportb(kInputStatus) & kRetraceBit)) {
  }
}

void outcolor(std::uint8_t index, const std::uint8_t* colour) {
  dos::outportb(kDacWriteIndex, index);
  dos::outportb(kDacData, colour[0]);
  dos::outportb(kDacData, colour[1]);
  dos::outportb(kDacData, colour[2]);
}

void incolor(std::uint8_t index, std::uint8_t* colour) {
  dos::outportb(kDacReadIndex, index);
  colour[0] = dos::inportb(kDacData);
  colour[1] = dos::inportb(kDacData);
  colour[2] = dos::inportb(kDacData);
}

void outc(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  const std::uint8_t colour[3] = {red, green, blue};
  outcolor(index, colour);
}

void setpal(const std::uint8_t* palette) {
  waitvrc();
  for (int i = 0; i < 256; ++i) outcolor(static_cast<std::uint8_t>(i), palette + 3 * i);
}

void getpal(std::uint8_t* palette) {
  for (int i = 0; i < 256; ++i) incolor(static_cast<std::uint8_t>(i), palette + 3 * i);
}

void fadein(const std::uint8_t* palette) {
  Palette work;
  // 63 is the DAC's highest level, so the first step is black; a level of 40 shows as 10 at v =
  // 30.
  for (int v = 63; v >= 0; --v) {
    for (std::size_t i = 0; i < work.size(); ++i) {
      work[i] = palette[i] > v ? static_cast<std::uint8_t>(palette[i] - v) : 0;
    }
    waitvrc();
    setpal(work.data());
  }
}

void fadeout() {
  Palette work;
  getpal(work.data());
  // 63 steps bring even the highest level down to 0.
  for (int step = 0; step < 63; ++step) {
    for (auto& c : work) {
      if (c) --c;
    }
    waitvrc();
    setpal(work.data());
  }
}

void blankpal() {
  for (int i = 0; i < 256; ++i) outcolor(static_cast<std::uint8_t>(i), kBlack);
}

}  // namespace qv
