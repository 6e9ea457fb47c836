#include "core/report.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace host {

void report(const char* format, ...) {
  // One write, so lines from different threads never interleave.
  std::string line = "quorvane: ";
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (n > 0) {
    const std::size_t at = line.size();
    line.resize(at + static_cast<std::size_t>(n) + 1);
    std::vsnprintf(line.data() + at, static_cast<std::size_t>(n) + 1, format, again);
    line.pop_back();  // the terminating zero
  }
  va_end(again);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace host
