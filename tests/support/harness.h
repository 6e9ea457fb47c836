// Runs the program, or a piece of it, on a headless PC.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "headless/headless.h"
#include "machine.h"
#include "support/files.h"

namespace qvtest {

constexpr std::uint64_t ms(double v) {
  return static_cast<std::uint64_t>(v * 1000.0);
}
constexpr std::uint64_t sec(double v) {
  return static_cast<std::uint64_t>(v * 1e6);
}

// Sets a video mode through the BIOS (int 10h AH = 00h), from a program on the PC.
void set_mode(std::uint8_t mode);
// Starts the BIOS event wait (int 15h AH = 83h) of `us` microseconds, which
// sets bit 7 of `flag` at its end, from a program on the PC. The longest
// wait serves as a stopwatch: its count at 0040:009Ch runs down.
void start_event_wait(volatile std::uint8_t& flag, std::uint32_t us = 0xFFFFFFFF);

// A headless PC, with the program's run-long state as it starts (freshrun).
// Keys and callbacks are queued on `host` before run().
struct Pc {
  explicit Pc(emu::Settings settings = {});
  host::HeadlessHost host;
  emu::Machine machine;

  // Runs `program` on the PC; its exit status (0 when it returns normally).
  int run(const std::function<void()>& program);
  // Runs the whole game with these arguments.
  int boot(const std::vector<std::string>& args = {});

  // Scripted keys (set 1 codes through the keyboard controller).
  void press(std::uint64_t t, const std::string& key);  // make, break 20 ms later
  void down(std::uint64_t t, const std::string& key);
  void up(std::uint64_t t, const std::string& key);
  void type(std::uint64_t t, const std::string& text);  // 60 ms apart
  void script(const std::string& text);                 // script lines, must parse

  // The frame buffer, 64,000 bytes, and the DAC, 768 bytes.
  const std::uint8_t* vram() { return machine.vga().vram(); }
  const std::uint8_t* dac() { return machine.vga().dac().data(); }
  // Saves the screen as the monitor shows it (for looking at it).
  void shot(const std::string& path);
};

}  // namespace qvtest
