// The four sound effects. A patch is written register by register into the
// next of five channels, which is then keyed on; byte 10 of a patch is not
// written (byte 12 gives the F-number).
#include "sound/effects.h"

#include "sound/opl.h"

namespace qv {

// Modulator: flags, level, attack, sustain, wave; the same for the carrier;
// (unused); feedback; F-number; block.
const Patch beep{0x07, 0xC1, 0xC1, 0xA6, 0x1F, 0x15, 0xF3,
                 0x07, 0x91, 0xC4, 0x2D, 0xB1, 0xC8, 0x03};
const Patch twang{0x40, 0x00, 0xF1, 0x11, 0x00, 0x05, 0x02,
                  0xF3, 0xE0, 0x00, 0x00, 0x06, 0xC8, 0x05};
const Patch surprise{0x63, 0x00, 0xD5, 0x5B, 0x02, 0x50, 0x00,
                     0xE2, 0xFE, 0x01, 0x06, 0x00, 0xC8, 0x03};
const Patch slower{0x85, 0x0E, 0x52, 0xD5, 0x1A, 0x57, 0x83,
                   0x34, 0x8B, 0x8E, 0x0D, 0x5C, 0x14, 0x04};

// Operator offsets of channels 0..8.
const std::array<std::uint8_t, 9> modops{0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
const std::array<std::uint8_t, 9> carops{0x03, 0x04, 0x05, 0x0B, 0x0C, 0x0D, 0x13, 0x14, 0x15};

std::uint8_t lastvoice = 0;

namespace {
std::uint8_t keyon(std::uint8_t block) {
  return static_cast<std::uint8_t>(kKeyOn | block << 2);
}
}  // namespace

std::uint8_t playsnd(const std::uint8_t* patch) {
  if (++lastvoice == 5) lastvoice = 0;
  const std::uint8_t ch = lastvoice;
  outsb(kTestReg, kWaveSelect);
  const std::uint8_t m = modops[ch];
  outsb(static_cast<std::uint8_t>(kOpFlags + m), patch[0]);
  outsb(static_cast<std::uint8_t>(kOpLevel + m), patch[1]);
  outsb(static_cast<std::uint8_t>(kOpAttack + m), patch[2]);
  outsb(static_cast<std::uint8_t>(kOpSustain + m), patch[3]);
  outsb(static_cast<std::uint8_t>(kOpWave + m), patch[4]);
  const std::uint8_t c = carops[ch];
  outsb(static_cast<std::uint8_t>(kOpFlags + c), patch[5]);
  outsb(static_cast<std::uint8_t>(kOpLevel + c), patch[6]);
  outsb(static_cast<std::uint8_t>(kOpAttack + c), patch[7]);
  outsb(static_cast<std::uint8_t>(kOpSustain + c), patch[8]);
  outsb(static_cast<std::uint8_t>(kOpWave + c), patch[9]);
  outsb(static_cast<std::uint8_t>(kChFeedback + ch), patch[11]);
  modvoice(ch, patch[12], patch[13]);  // key off what was playing, then on
  return ch;
}

void modvoice(std::uint8_t channel, std::uint8_t fnum, std::uint8_t block) {
  outsb(static_cast<std::uint8_t>(kChKey + channel), 0x00);
  outsb(static_cast<std::uint8_t>(kChFnum + channel), fnum);
  outsb(static_cast<std::uint8_t>(kChKey + channel), keyon(block));
}

void stopvoice(std::uint8_t channel) {
  outsb(static_cast<std::uint8_t>(kChKey + channel), 0x00);
}

// A key-off alone leaves a note whose release rate is 0 (twang's carrier)
// sounding for ever: each operator gets a short release first. The next
// playsnd on the channel writes its patch afresh.
void stopall() {
  for (std::uint8_t ch = 0; ch < 5; ++ch) {
    outsb(static_cast<std::uint8_t>(0x80 + modops[ch]), 0x0A);
    outsb(static_cast<std::uint8_t>(0x80 + carops[ch]), 0x0A);
    stopvoice(ch);
  }
}

}  // namespace qv
