// The files a run writes: none of them may be a file the same run reads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/options.h"
#include "core/store.h"

namespace host {

// A file a run writes as it goes (--record, --wav, --opl-log), through the
// store: put in place whole by commit(), and nothing left when it fails or
// is dropped uncommitted. Its bytes are buffered. One thread at a time.
class OutputFile {
 public:
  // False with `error` when the file can never be put at `path`.
  bool open(const std::string& path, std::string& error);
  bool is_open() const { return writer_.is_open(); }
  void write(std::string_view bytes);
  // Overwrites bytes already written (a header made good).
  void write_at(std::uint64_t offset, std::string_view bytes);
  // Puts the file in place; false with `error` ("cannot write PATH: why"),
  // nothing then left.
  bool commit(std::string& error);

 private:
  void flush();

  store::Writer writer_;
  std::string buffer_;
};

// The files the game itself reads in the current folder.
extern const char* const kGameFiles[3];

// False with `error` when a file the options write (--record, --wav,
// --opl-log, --shot) is one the run reads (--script, --replay, the game's
// files, `also_read`) or one another of these options writes.
bool outputs_clear(const Options& o, const std::vector<std::string>& also_read, std::string& error);

}  // namespace host
