// A C stream that closes itself: the one way the hosts and the tools hold a file.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace host {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// std::fopen's stream; null when it cannot be opened (errno tells why).
inline File open_file(const std::string& path, const char* mode) {
  return File(std::fopen(path.c_str(), mode));
}

// Closes the stream now, for a writer that must know whether its last bytes
// were written; false when they were not (or there was no stream).
inline bool close_file(File& file) {
  return file && std::fclose(file.release()) == 0;
}

}  // namespace host
