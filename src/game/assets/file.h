// A data file of the current directory, opened for reading; closed when it
// goes. Only a regular file opens: a pipe or device is never waited on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dos.h"

namespace qv {

struct File {
  explicit File(const char* name) : handle(dos::open(name)) {}
  ~File() {
    if (handle >= 0) dos::close(handle);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  explicit operator bool() const { return handle >= 0; }

  // Up to n bytes; the count that came.
  std::size_t readsome(void* to, std::size_t n) {
    const int got = dos::read(handle, to, static_cast<unsigned>(n));
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  }
  // True when all n bytes came.
  bool read(void* to, std::size_t n) { return readsome(to, n) == n; }
  // A 16-bit length, least significant byte first.
  bool readlen(std::uint16_t& len) {
    std::uint8_t b[2];
    if (!read(b, 2)) return false;
    len = static_cast<std::uint16_t>(b[0] | b[1] << 8);
    return true;
  }

  int handle;
};

}  // namespace qv
