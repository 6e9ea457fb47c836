// A data file of the current directory, opened for reading; closed when it
// goes. Only a regular file opens: a pipe or device is never waited on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "dos.h"

namespace qv {

struct File {
  explicit File(const char* name) : f(dos::fopenread(name)) {}
  ~File() {
    if (f) std::fclose(f);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  explicit operator bool() const { return f != nullptr; }

  // True when all n bytes came.
  bool read(void* to, std::size_t n) { return std::fread(to, 1, n, f) == n; }
  // A 16-bit length, least significant byte first.
  bool readlen(std::uint16_t& len) {
    std::uint8_t b[2];
    if (!read(b, 2)) return false;
    len = static_cast<std::uint16_t>(b[0] | b[1] << 8);
    return true;
  }

  std::FILE* f;
};

}  // namespace qv
