// The frame stopwatch: the BIOS event-wait count at 0040:009Ch as a clock.
//
// The wait is armed for the longest interval and sethtime puts the count back
// to 7FFFFFFFh, so the reading 7FFFFFFFh - count rises from 0 at every
// restart. The BIOS ends the wait (bit 7 of waitflag) once the count passes
// zero; sethtime then arms it again, and gethtime reports the largest reading
// until the next restart, so the clock runs for the whole program.
#include "input/timer.h"

#include "dos.h"

namespace qv {

namespace {

volatile std::uint8_t waitflag = 0xFF;
std::uint16_t ptimeseg = 0, ptimeoff = 0;  // ptime, the far pointer to the count

constexpr std::uint8_t kWaitEnded = 0x80;

void eventwait(std::uint8_t function) {
  dos::Regs r;
  r.setax(0x83, function);
  if (function == 0x00) {
    r.cx = 0xFFFF;
    r.dx = 0xFFFF;
    r.esbx = &waitflag;
  }
  dos::int86(0x15, r);
}

}  // namespace

void inittimer() {
  ptimeseg = 0x0040;
  ptimeoff = 0x009C;
  waitflag = 0;  // the BIOS only sets bit 7; clear it to see the wait end
  eventwait(0x00);
}

void sethtime() {
  if (waitflag & kWaitEnded) {
    waitflag = 0;
    eventwait(0x00);
  }
  dos::poke(ptimeseg, static_cast<std::uint16_t>(ptimeoff + 2), 0x7FFF);
  dos::poke(ptimeseg, ptimeoff, 0xFFFF);
}

std::int32_t gethtime() {
  const std::uint16_t lo = dos::peek(ptimeseg, ptimeoff);
  const std::uint16_t hi = dos::peek(ptimeseg, static_cast<std::uint16_t>(ptimeoff + 2));
  if (waitflag & kWaitEnded) return 0x7FFFFFFF;
  const std::uint32_t count = static_cast<std::uint32_t>(hi) << 16 | lo;
  return static_cast<std::int32_t>(0x7FFFFFFFu - count);
}

void stoptimer() {
  eventwait(0x01);
}

}  // namespace qv
