// The I/O bus: each device maps its own port ranges with a handler. A port
// nobody answers reads as an open ISA bus does, FFh, and a write to it is
// lost.
#pragma once

#include <array>
#include <cstdint>

#include "host.h"

namespace emu {

// A device's side of the bus.
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual std::uint8_t read(std::uint16_t port, std::uint64_t now) = 0;
  virtual void write(std::uint16_t port, std::uint8_t value, std::uint64_t now) = 0;
  // For a program polling `port`: the machine time at which a read can next
  // answer differently with no write in between; kNever when only a write can
  // change it, or when reading it is the program's way of passing time.
  virtual std::uint64_t next_change(std::uint16_t /*port*/, std::uint64_t /*now*/) const {
    return kNever;
  }
};

class Bus {
 public:
  static constexpr std::uint8_t kOpenBus = 0xFF;
  static constexpr std::size_t kPorts = 0x400;  // the ISA bus's ten address lines

  // `host` hears of a fault in the bus's wiring (none: a test's bus).
  explicit Bus(Host* host = nullptr) : host_(host) {}

  // Maps ports first..last to `device`; a port already taken is a fault.
  void map(std::uint16_t first, std::uint16_t last, PortDevice& device);

  PortDevice* owner(std::uint16_t port) const { return port < kPorts ? ports_[port] : nullptr; }
  std::uint8_t read(std::uint16_t port, std::uint64_t now) {
    PortDevice* d = owner(port);
    return d != nullptr ? d->read(port, now) : kOpenBus;
  }
  void write(std::uint16_t port, std::uint8_t value, std::uint64_t now) {
    if (PortDevice* d = owner(port)) d->write(port, value, now);
  }
  std::uint64_t next_change(std::uint16_t port, std::uint64_t now) const {
    const PortDevice* d = owner(port);
    return d != nullptr ? d->next_change(port, now) : kNever;
  }

 private:
  Host* host_;
  std::array<PortDevice*, kPorts> ports_{};
};

}  // namespace emu
