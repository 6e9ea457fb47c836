// OPL2 register access and detection.
#pragma once

#include <cstdint>

namespace qv {

// Chip registers; an operator's add its offset, a channel's its number.
constexpr std::uint8_t kTestReg = 0x01;  // bit 5: waveform selection enabled
constexpr std::uint8_t kWaveSelect = 0x20;
constexpr std::uint8_t kTimer1Reg = 0x02;  // count, in steps of 80 us
constexpr std::uint8_t kTimerCtl = 0x04;
constexpr std::uint8_t kOpFlags = 0x20;    // tremolo, vibrato, sustain, scaling, multiple
constexpr std::uint8_t kOpLevel = 0x40;    // level scaling, total level
constexpr std::uint8_t kOpAttack = 0x60;   // attack and decay rates
constexpr std::uint8_t kOpSustain = 0x80;  // sustain level, release rate
constexpr std::uint8_t kOpWave = 0xE0;
constexpr std::uint8_t kChFnum = 0xA0;  // F-number, low eight bits
constexpr std::uint8_t kChKey = 0xB0;   // key on, block, F-number high bits
constexpr std::uint8_t kChFeedback = 0xC0;
constexpr std::uint8_t kKeyOn = 0x20;
// Timer control bits.
constexpr std::uint8_t kTimer1Start = 0x01;
constexpr std::uint8_t kTimer2Mask = 0x20;
constexpr std::uint8_t kTimer1Mask = 0x40;
constexpr std::uint8_t kTimerReset = 0x80;  // clears the status flags
// Status bits.
constexpr std::uint8_t kStatusIrq = 0x80;
constexpr std::uint8_t kStatusTimer1 = 0x40;
constexpr std::uint8_t kStatusTimer2 = 0x20;
constexpr std::uint8_t kStatusFlags = kStatusIrq | kStatusTimer1 | kStatusTimer2;

std::uint8_t insb();
void outsb(std::uint8_t reg, std::uint8_t value);
std::uint8_t initsb();  // 0 when the chip answered (and was reset)

}  // namespace qv
