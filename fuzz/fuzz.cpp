/*
 * Gives fuzz targets a private directory, file helpers and a headless machine built anew for each
 * input. InScratch enters the directory for its lifetime, and runpc() runs a program under a
 * script and a time limit. Failures of the set-up go through check(), which aborts.
 */
#include "fuzz.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "headless/headless.h"
#include "machine.h"
#include "shell/shell.h"

namespace qvfuzz {

namespace {

const std::string& scratchdir() {
  static const std::string dir = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qvfuzz-XXXXXX").string();
    check(::mkdtemp(tmpl.data()) != nullptr, "cannot make the scratch directory");
    return tmpl;
  }();
  // Registered after dir is built, so at exit it runs before dir is destroyed and can still read
  // the path.
  static const bool cleanup = std::atexit([] {
                                std::error_code ec;
                                std::filesystem::remove_all(scratchdir(), ec);
                              }) == 0;
  (void)cleanup;
  return dir;
}

}  // namespace

// The old directory is held as a descriptor, so fchdir() can return to it without its path.
InScratch::InScratch() : old(::open(".", O_RDONLY | O_DIRECTORY)) {
  check(old >= 0 && ::chdir(scratchdir().c_str()) == 0, "cannot enter the scratch directory");
}

InScratch::~InScratch() {
  check(::fchdir(old) == 0, "cannot go back to the first directory");
  ::close(old);
}

void writefile(const char* name, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(name, "wb");
  check(f != nullptr, "cannot write the input file");
  // An empty input still leaves an empty file, and data is not touched.
  if (size > 0) check(std::fwrite(data, 1, size, f) == size, "short write of the input file");
  std::fclose(f);
}

std::string readfile(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int runpc(const std::function<void()>& program, const std::string& script, std::uint64_t until_us) {
  // Declared before the machine built on it, so it is destroyed after it.
  host::HeadlessHost h;
  h.set_record_opl(false);
  std::string error;
  check(h.load_script_text(script, error), "the target's own script does not parse");
  h.set_until(until_us);
  emu::Machine m(h);
  qv::freshrun();  // each input runs as the first would
  return m.run([&] {
    program();
    return 0;
  });
}

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "qvfuzz: %s\n", what);
  // abort() skips the atexit handlers, so the scratch directory stays behind.
  std::abort();
}

}  // namespace qvfuzz
