/*
 * Drives the emulated machine for tests: constructing a Pc resets the program's state, key events
 * are queued by time in microseconds, and then a callable or the whole game runs. Unknown key
 * names and rejected script lines become test failures. Scratch changes the current directory of
 * the whole process, so nested ones must end in reverse order.
 */
#include "support/harness.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/keys.h"
#include "shell/shell.h"

namespace qvtest {

namespace fs = std::filesystem;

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
  // Pressed at 1000, the key is released at 21000.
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
  // Script times are in seconds: 1500000 becomes "1.500000", and six decimals keep every
  // microsecond.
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

std::string built(const std::string& name) {
  return std::string(QV_BUILD_DIR) + "/" + name;
}

Scratch::Scratch(bool with_data) {
  old_ = fs::current_path().string();
  std::string tmpl = (fs::temp_directory_path() / "qvtest-XXXXXX").string();
  // Replaces the X's in tmpl in place. On failure path stays empty and the directory unchanged,
  // which the destructor checks before deleting.
  if (::mkdtemp(tmpl.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
    return;
  }
  path = tmpl;
  if (with_data) {
    for (const char* f : {"qorvan.spr", "qorvan.scn"}) {
      std::error_code ec;
      fs::copy_file(built(f), fs::path(path) / f, ec);
    }
  }
  fs::current_path(path);
}

Scratch::~Scratch() {
  std::error_code ec;
  // Leaves the temporary directory before it is removed; errors go to ec because a destructor must
  // not throw.
  fs::current_path(old_, ec);
  if (!path.empty()) {
    // A test may have taken away write permission, which would stop the removal of the contents.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
  }
}

std::vector<std::uint8_t> Scratch::read(const std::string& name) const {
  std::ifstream in(file(name), std::ios::binary);
  // A file that can't be opened gives an empty vector, the same as an empty file.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Scratch::write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
  std::ofstream out(file(name), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace qvtest
