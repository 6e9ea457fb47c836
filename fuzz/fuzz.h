// What the fuzz targets share: a scratch current directory for the data
// files, and a fresh headless PC for every input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qvfuzz {

// While one lives, the current directory is the process's own temporary
// directory (made at the first use, removed at exit); the old one comes back
// afterwards, so that libFuzzer's relative paths keep their meaning.
struct InScratch {
  InScratch();
  ~InScratch();
  InScratch(const InScratch&) = delete;
  InScratch& operator=(const InScratch&) = delete;
  int old;
};

// Writes `size` bytes as the file `name` of the current directory.
void writefile(const char* name, const std::uint8_t* data, std::size_t size);
// The whole file, empty when it does not exist.
std::string readfile(const char* name);

// Runs `program` on a new headless PC with these script lines, stopped at
// machine time `until_us` at the latest. The exit status: 0 when the program
// returned, its code when it ended through the error path, 124 at the limit.
int runpc(const std::function<void()>& program, const std::string& script, std::uint64_t until_us);

// Ends the run as a crash when `ok` is false: libFuzzer keeps the input.
void check(bool ok, const char* what);

}  // namespace qvfuzz
