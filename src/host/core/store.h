// The store: the one way the program reads and writes a file, on every host.
//
// What it promises, for every kind of file:
//  - A read takes only a regular file, and only up to a cap: a pipe, a device
//    or a folder is refused at once, never opened for long, never waited on.
//  - A whole-file replace has the high-score table's rules: the file's own
//    symbolic links are followed to the file they name; another copy of the
//    program replacing the same file waits for this one (a few seconds at
//    most, then the replace fails); the new bytes go to a new file of a
//    unique name beside the old, synced, then renamed over it, and the folder
//    synced, so that a kill or a power cut leaves the old file or the new,
//    whole; the file keeps its mode and owner; a file with other (hard) names
//    or of another owner, or one in a folder that cannot be written, is
//    rewritten where it stands instead; a read-only file, or anything that is
//    not a regular file, is left as it is and the replace fails.
//  - A new file (a screenshot, a saved replay) is created exclusively: never
//    over an existing file, never through a link.
//  - Nothing is left behind on a failure: no empty or partial file, no temp.
//    A temp that a killed process left is removed when the store next writes
//    that file (see is_stale_temp).
//
// Every failure comes back as one line in `error`, naming the file and why
// ("qorvan.hi not saved: the file is read-only"); the caller says it (through
// host::report) or acts on it. The operating system's calls stand in one file
// per platform (store_posix.cpp); this header is what every platform keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace host::store {

// The most a read takes unless its caller asks for less.
constexpr std::size_t kReadCap = 16u << 20;
// How long a replace waits for another copy's lock before it fails.
constexpr int kLockWaitMs = 3000;

enum class Read { ok, missing, refused };

// The whole regular file at `path` into `bytes`. `missing` when nothing is
// there (a dangling link included); `refused` when it cannot be read, is not
// a regular file or holds more than `cap` bytes. Both fill `error`.
Read read_file(const std::string& path, std::string& bytes, std::string& error,
               std::size_t cap = kReadCap);

// As read_file, and a pipe too (a script on standard input): never waited
// on at its opening, then read to its end, at most `cap` bytes. A device or
// a folder is refused at once.
Read read_file_or_pipe(const std::string& path, std::string& bytes, std::string& error,
                       std::size_t cap = kReadCap);

// How a replace makes the new bytes: from the bytes the file holds now
// (nullopt when there is no file), read while other replaces of it wait.
// Returning nullopt leaves the file as it is (the replace still succeeds).
using Make = std::function<std::optional<std::string>(const std::optional<std::string>& now)>;

// Replaces the file at `path` whole by the rules above. `cap` bounds the
// current contents handed to `make` (a larger file fails the replace).
// False with `error` when the file was not replaced.
bool replace_file(const std::string& path, const Make& make, std::string& error,
                  std::size_t cap = kReadCap);

// Writes `bytes` to a new file at `path`, created exclusively. False with
// `error` otherwise; `exists` is set when the name was taken.
bool create_file(const std::string& path, std::string_view bytes, std::string& error,
                 bool* exists = nullptr);

// A file written as a stream (a WAV, an OPL log, a recording): its bytes go
// to a temp beside it, and only commit() puts it in place, by the replace
// rules or exclusively. A Writer dropped without commit() removes its temp,
// so a failed or abandoned output leaves nothing. One thread at a time.
class Writer {
 public:
  enum class Mode { replace, create };

  Writer() = default;
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Begins the file at `path`: false with `error` when it can never be put
  // there (a missing folder, a read-only file, not a regular file, or, in
  // create mode, a name already taken), and nothing is made.
  bool open(const std::string& path, Mode mode, std::string& error);
  bool is_open() const { return fd_ >= 0; }
  // Appends bytes; false (and every later call false) once a write failed.
  bool write(std::string_view bytes);
  // Overwrites bytes at `offset` of what was written (a header made good).
  bool write_at(std::uint64_t offset, std::string_view bytes);
  // Syncs the temp and puts it in place; false with `error`, the temp gone.
  bool commit(std::string& error);
  // Removes the temp; nothing is put in place.
  void abandon();
  // True when a create failed because the name was taken.
  bool taken() const { return taken_; }

 private:
  int fd_ = -1;   // the temp
  int dir_ = -1;  // the folder it stands in
  Mode mode_ = Mode::replace;
  std::string path_;    // as the caller named it, for messages
  std::string target_;  // with its links followed
  std::string temp_;    // beside target_
  std::uint64_t size_ = 0;
  int errno_ = 0;  // of the first failed write
  bool taken_ = false;
};

// True when `name`, in the folder of the file `base`, is a temp of the
// store's own for it: ".BASE.PID.XXXXXXXX.qvtmp", a form no player gives a
// file. `pid` is the process that made it.
bool is_temp_of(std::string_view name, std::string_view base, long* pid = nullptr);

// A temp whose maker has gone and which nobody has written for this long is
// stale: a live replace never takes this long (see kLockWaitMs).
constexpr std::time_t kStaleSeconds = 600;

}  // namespace host::store
