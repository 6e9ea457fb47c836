// The game's keyboard interrupt handler: Ctrl and the grey arrows as flags.
#include "input/keyboard.h"

#include "dos.h"

namespace qv {

volatile std::uint8_t fire = 0, left = 0, right = 0;
std::array<std::uint8_t, 6> scanhist{};

namespace {
dos::Isr oldhandler = nullptr;

constexpr std::uint16_t kKbdData = 0x60;  // the 8042's output buffer
constexpr std::uint16_t kPortB = 0x61;
constexpr std::uint8_t kKbdAck = 0x80;  // port B: pulsed to acknowledge the code
constexpr std::uint16_t kPicCommand = 0x20;
constexpr std::uint8_t kEoi = 0x20;  // non-specific end of interrupt
constexpr int kKbdVector = 9;
}  // namespace

void gotsr() {
  oldhandler = dos::getvect(kKbdVector);
  dos::setvect(kKbdVector, kbint);
}

void untsr() {
  dos::setvect(kKbdVector, oldhandler);
}

void kbint() {
  const std::uint8_t n = dos::inportb(kKbdData);
  for (std::size_t i = 0; i + 1 < scanhist.size(); ++i) scanhist[i] = scanhist[i + 1];
  scanhist[5] = n;
  const std::uint8_t p = scanhist[4];

  // Ctrl, but not the 1Dh/9Dh inside the Pause sequence (E1h 1Dh 45h E1h 9Dh C5h).
  if (n == 0x1D && p != 0xE1) fire = 1;
  if (n == 0x9D && p != 0xE1) fire = 0;
  // Grey cursor keys only: the keypad arrows come without the E0h prefix.
  if (n == 0x4B && p == 0xE0) left = 1;
  if (n == 0xCB && p == 0xE0) left = 0;
  if (n == 0x4D && p == 0xE0) right = 1;
  if (n == 0xCD && p == 0xE0) right = 0;

  // Acknowledge in the XT manner, then end of interrupt at the master 8259.
  const std::uint8_t ack = dos::inportb(kPortB);
  dos::outportb(kPortB, static_cast<std::uint8_t>(ack | kKbdAck));
  dos::outportb(kPortB, ack);
  dos::outportb(kPicCommand, kEoi);
}

}  // namespace qv
