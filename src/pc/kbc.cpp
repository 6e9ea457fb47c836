/*
 * Feeds the host's scan codes to the program one at a time. Codes wait in a queue until latch()
 * moves one into the data register and requests the interrupt. Reading the port does not consume
 * it, so repeated reads give the same code until the next latch.
 */
#include "kbc.h"

#include <cstdio>

namespace emu {

void Kbc::attach(Bus& bus) {
  bus.map(kData, kPortB, *this);
  bus.map(kCommand, kCommand, *this);
}

std::uint8_t Kbc::read(std::uint16_t port, std::uint64_t) {
  switch (port) {
    case kData:
      return data_;
    case kPortB:
      return port_b_;
    default:
      return Bus::kOpenBus;  // no status register
  }
}

void Kbc::write(std::uint16_t port, std::uint8_t value, std::uint64_t) {
  if (port == kPortB) {
    port_b_ = value;
  } else if (port == kCommand && !warned_) {
    warned_ = true;
    char line[48];
    std::snprintf(line, sizeof line, "keyboard controller command %02Xh ignored", value);
    host_.diagnostic(line);
  }
}

void Kbc::latch(std::uint64_t now) {
  if (pic_.requested(kIrq) || pic_.in_service(kIrq) || queue_.empty() ||
      queue_.front().time_us > now) {
    return;
  }
  const KeyEvent& ev = queue_.front();
  // ev refers into the queue, so its fields are copied before the pop.
  data_ = ev.scan;
  data_ch_ = ev.ch;
  data_time_ = ev.time_us;
  queue_.pop_front();
  pic_.request(kIrq);
}

}  // namespace emu
