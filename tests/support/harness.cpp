/*
 * Puts an emulated PC at a test's disposal: keys, script lines and callbacks are queued on the
 * headless host first, then the machine runs a callable or the whole game and hands back its exit
 * status. The BIOS helpers load a register set and raise the interrupt themselves, so they belong
 * inside such a run. Unknown keys, bad script lines and failed PNG writes become test failures.
 */
#include "support/harness.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/keys.h"
#include "dos.h"
#include "shell/shell.h"

namespace qvtest {

namespace fs = std::filesystem;

void set_mode(std::uint8_t mode) {
  dos::Regs r;
  r.setax(0x00, mode);
  dos::int86(0x10, r);
}

void start_event_wait(volatile std::uint8_t& flag, std::uint32_t us) {
  dos::Regs r;
  r.setax(0x83, 0x00);
  // CX:DX carries the 32-bit count in two halves; 1,000,000 (F4240h) gives CX = 000Fh and DX =
  // 4240h.
  r.cx = static_cast<std::uint16_t>(us >> 16);
  r.dx = static_cast<std::uint16_t>(us);
  r.esbx = &flag;
  dos::int86(0x15, r);
}

Pc::Pc(emu::Settings settings) : machine(host, settings) {
  qv::freshrun();
}

int Pc::run(const std::function<void()>& program) {
  return machine.run([&] {
    program();
    return 0;
  });
}

int Pc::boot(const std::vector<std::string>& args) {
  return machine.run(&qv::main, args);
}

namespace {
host::KeyCodes codes(const std::string& key) {
  const auto k = host::key_by_name(key);
  if (!k) ADD_FAILURE() << "unknown key " << key;
  return k.value_or(host::KeyCodes{});
}
}  // namespace

void Pc::press(std::uint64_t t, const std::string& key) {
  down(t, key);
  up(t + ms(20), key);
}

void Pc::down(std::uint64_t t, const std::string& key) {
  // No layout character: the PC's shift and caps lock state decide, as in a script.
  for (auto c : codes(key).make) host.add_key(t, c);
}

void Pc::up(std::uint64_t t, const std::string& key) {
  for (auto c : codes(key).brk) host.add_key(t, c);
}

void Pc::type(std::uint64_t t, const std::string& text) {
  std::string error;
  // Scripts count in seconds and `t` in microseconds; to_string keeps six decimals, so 1500000
  // becomes "1.500000" with nothing lost.
  const std::string line = std::to_string(static_cast<double>(t) / 1e6) + " type " + text;
  ASSERT_TRUE(host.load_script_text(line, error)) << error;
}

void Pc::script(const std::string& text) {
  std::string error;
  ASSERT_TRUE(host.load_script_text(text, error)) << error;
}

void Pc::shot(const std::string& path) {
  std::string error;
  if (!host::write_png(path, host::render(machine.screen()), error)) ADD_FAILURE() << error;
}

}  // namespace qvtest
