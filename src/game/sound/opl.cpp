// OPL2 register access through the AdLib card's ports, and the card's
// detection by its timer 1.
#include "sound/opl.h"

#include "dos.h"

namespace qv {

namespace {
constexpr std::uint16_t kIndexPort = 0x388;  // write: register select; read: status
constexpr std::uint16_t kDataPort = 0x389;
}  // namespace

std::uint8_t insb() {
  return dos::inportb(kIndexPort);
}

void outsb(std::uint8_t reg, std::uint8_t value) {
  // The chip needs 3.3 us after an index write and 23 us after a data write;
  // status reads pass the time.
  dos::outportb(kIndexPort, reg);
  for (int i = 0; i < 7; ++i) insb();
  dos::outportb(kDataPort, value);
  for (int i = 0; i < 35; ++i) insb();
}

std::uint8_t initsb() {
  outsb(kTestReg, 0x00);
  outsb(kTimerCtl, kTimer1Mask | kTimer2Mask);  // mask and stop both timers
  outsb(kTimerCtl, kTimerReset);
  const std::uint8_t s1 = insb();
  outsb(kTimer1Reg, 0xFF);  // timer 1 expires after one step of 80 us
  outsb(kTimerCtl, kTimer1Start | kTimer2Mask);
  for (int i = 0; i < 200; ++i) insb();
  const std::uint8_t s2 = insb();
  outsb(kTimerCtl, kTimer1Mask | kTimer2Mask);
  outsb(kTimerCtl, kTimerReset);
  if ((s1 & kStatusFlags) != 0x00) return 1;
  if ((s2 & kStatusFlags) != (kStatusIrq | kStatusTimer1)) return 1;
  for (int r = 0x00; r <= 0xFF; ++r) outsb(static_cast<std::uint8_t>(r), 0x00);
  return 0;
}

}  // namespace qv
