// The store on POSIX: every operating-system call the store makes.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "core/store.h"

namespace host::store {

namespace {

// A descriptor closed when it goes.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int release() {
    const int f = fd;
    fd = -1;
    return f;
  }
};

// Holds off the signals that end a program politely for as long as it lives,
// so that a replace once begun is finished first. Taken only once the lock
// is held: a wait for the lock stays interruptible.
struct Hold {
  sigset_t old;
  Hold() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, &old);
  }
  ~Hold() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
};

std::string os_why(int e) {
  return std::strerror(e);
}

// Opens a regular file for reading without waiting on a pipe or a device;
// -1 with errno set otherwise (EISDIR for a folder, EINVAL for the rest).
int openregular(int dir, const char* name, int flags) {
  const int fd = ::openat(dir, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int why = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    errno = why;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::string not_read_why(int e) {
  return e == EINVAL ? "not a regular file" : e == EISDIR ? "a folder" : os_why(e);
}

bool writeall(int fd, const char* p, std::size_t n, off_t at) {
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, p, n, at);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = EIO;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
    at += w;
  }
  return true;
}

// Up to cap + 1 bytes of fd from its start: one more than cap tells a file
// that grew past it. False with errno on a failed read.
bool readall(int fd, std::size_t cap, std::string& out) {
  out.clear();
  char buf[65536];
  while (out.size() <= cap) {
    const std::size_t want = std::min(sizeof buf, cap + 1 - out.size());
    const ssize_t r = ::pread(fd, buf, want, static_cast<off_t>(out.size()));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) break;
    out.append(buf, static_cast<std::size_t>(r));
  }
  return true;
}

// The bytes of an open regular file, at most cap; false with `why`.
bool readcapped(int fd, std::size_t cap, std::string& out, std::string& why) {
  struct stat st;
  if (::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) > cap) {
    why = "larger than " + std::to_string(cap) + " bytes";
    return false;
  }
  if (!readall(fd, cap, out)) {
    why = os_why(errno);
    return false;
  }
  if (out.size() > cap) {
    why = "larger than " + std::to_string(cap) + " bytes";
    return false;
  }
  return true;
}

// `name` with the symbolic links of its last part followed, as an open
// would; empty (errno ELOOP) for a loop of links.
std::string resolve(const std::string& name) {
  std::string path = name;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::vector<char> to(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = ::readlink(path.c_str(), to.data(), to.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= to.size()) return path;  // changed: as it is
    const std::string target(to.data(), static_cast<std::size_t>(n));
    const auto slash = path.rfind('/');
    path = target[0] == '/' || slash == std::string::npos ? target
                                                          : path.substr(0, slash + 1) + target;
  }
  errno = ELOOP;
  return {};
}

// Where a file of the store stands: its folder, open, and its name there.
struct Place {
  Fd dir;
  std::string base;
};

// The place of `path`, its links followed; false with errno.
bool place_of(const std::string& path, Place& p) {
  const std::string target = resolve(path);
  if (target.empty()) return false;
  const auto slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  p.base = slash == std::string::npos ? target : target.substr(slash + 1);
  if (p.base.empty() || p.base == "." || p.base == "..") {
    errno = EISDIR;
    return false;
  }
  // A folder that cannot be listed is still reached, without the lock.
  p.dir.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#ifdef O_PATH
  if (p.dir.fd < 0 && errno == EACCES)
    p.dir.fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#endif
  return p.dir.fd >= 0;
}

// Takes the folder's lock, which every replace of a file there holds;
// waits kLockWaitMs at most, interruptibly. False only when another
// process holds it that long: a folder that cannot be locked is used as it is.
bool lock(int dir) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockWaitMs);
  for (;;) {
    if (::flock(dir, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool alive(long pid) {
  return pid == static_cast<long>(::getpid()) || ::kill(static_cast<pid_t>(pid), 0) == 0 ||
         errno != ESRCH;
}

// Removes the temps of `base` that a killed process left in `dir`.
void remove_stale(int dir, const std::string& base) {
  const int copy = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return;
  DIR* d = ::fdopendir(copy);
  if (!d) {
    ::close(copy);
    return;
  }
  const std::time_t now = std::time(nullptr);
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(d)) {
    long pid = 0;
    if (!is_temp_of(e->d_name, base, &pid)) continue;
    struct stat st;
    if (::fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (now - st.st_mtime < kStaleSeconds || alive(pid)) continue;
    stale.emplace_back(e->d_name);
  }
  ::closedir(d);
  for (const auto& name : stale) ::unlinkat(dir, name.c_str(), 0);
}

// A new file of a unique name beside `base`, created there and never
// through a link; its name in `tmp`.
int createtemp(int dir, const std::string& base, std::string& tmp) {
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937 gen(seed() ^ static_cast<unsigned>(::getpid()));
  for (int tries = 0; tries < 100; ++tries) {
    tmp = "." + base + "." + std::to_string(::getpid()) + ".";
    for (int i = 0; i < 8; ++i) tmp += letters[gen() % (sizeof letters - 1)];
    tmp += ".qvtmp";
    const int fd =
        ::openat(dir, tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// What stands at `base` now: false and `why` when a replace must leave it.
bool replaceable(int dir, const std::string& base, bool& exists, struct stat& st,
                 std::string& why) {
  exists = ::fstatat(dir, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno != ENOENT) {
    why = os_why(errno);
    return false;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    why = "not a regular file";
    return false;
  }
  if (exists &&
      ((st.st_mode & 0222) == 0 || ::faccessat(dir, base.c_str(), W_OK, AT_EACCESS) != 0)) {
    why = "the file is read-only";
    return false;
  }
  return true;
}

// Rewrites `base` where it stands: the new bytes over the old, then the
// length cut, so that a reader of the first n bytes never sees a mixture.
bool inplace(int dir, const std::string& base, std::string_view bytes, const struct stat& old) {
  Fd f(::openat(dir, base.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st;
  if (f.fd < 0 || ::fstat(f.fd, &st) != 0) return false;
  if (st.st_dev != old.st_dev || st.st_ino != old.st_ino) {
    errno = EAGAIN;
    return false;
  }
  return writeall(f.fd, bytes.data(), bytes.size(), 0) &&
         ::ftruncate(f.fd, static_cast<off_t>(bytes.size())) == 0 && ::fsync(f.fd) == 0;
}

// With the folder's lock held: puts the temp `tmp` (open as `tmpfd`) over
// `base` (`old` its stat, null for a new file). `bytes`, when given, are the
// temp's contents. The temp is gone afterwards whatever happened.
bool install(int dir, const std::string& base, Fd& tmpfd, const std::string& tmp,
             const struct stat* old, const std::string* bytes, std::string& why) {
  auto in_place = [&] {
    std::string held;
    if (!bytes && !readall(tmpfd.fd, static_cast<std::size_t>(-2), held)) {
      why = os_why(errno);
      return false;
    }
    const bool ok = inplace(dir, base, bytes ? *bytes : held, *old);
    if (!ok) why = os_why(errno);
    return ok;
  };
  bool ok;
  // A file with other names keeps them, one of another owner its owner:
  // both are rewritten where they stand.
  if (old && (old->st_nlink > 1 || ((old->st_uid != ::geteuid() || old->st_gid != ::getegid()) &&
                                    ::fchown(tmpfd.fd, old->st_uid, old->st_gid) != 0))) {
    ok = in_place();
  } else {
    ok = (!old || ::fchmod(tmpfd.fd, old->st_mode & 07777) == 0) && ::fsync(tmpfd.fd) == 0;
    if (ok) ok = ::close(tmpfd.release()) == 0;
    if (ok) ok = ::renameat(dir, tmp.c_str(), dir, base.c_str()) == 0;
    if (!ok) why = os_why(errno);
    if (ok) {
      ::fsync(dir);  // the rename itself outlives a power cut
      return true;
    }
  }
  ::unlinkat(dir, tmp.c_str(), 0);
  return ok;
}

}  // namespace

Read read_file(const std::string& path, std::string& bytes, std::string& error, std::size_t cap) {
  bytes.clear();
  Fd f(openregular(AT_FDCWD, path.c_str(), 0));
  if (f.fd < 0) {
    const int e = errno;
    error = "cannot read " + path + ": " + not_read_why(e);
    return e == ENOENT ? Read::missing : Read::refused;
  }
  std::string why;
  if (!readcapped(f.fd, cap, bytes, why)) {
    bytes.clear();
    error = "cannot read " + path + ": " + why;
    return Read::refused;
  }
  return Read::ok;
}

bool replace_file(const std::string& path, const Make& make, std::string& error, std::size_t cap) {
  auto failed = [&](const std::string& why) {
    error = path + " not saved: " + why;
    return false;
  };
  Place p;
  if (!place_of(path, p)) return failed(os_why(errno));
  // Another copy of the program replacing a file here waits for this one.
  if (!lock(p.dir.fd)) return failed("another process holds the lock on its folder");
  const Hold hold;
  remove_stale(p.dir.fd, p.base);

  bool exists = false;
  struct stat st;
  std::string why;
  if (!replaceable(p.dir.fd, p.base, exists, st, why)) return failed(why);
  std::optional<std::string> now;
  if (exists) {
    Fd in(openregular(p.dir.fd, p.base.c_str(), O_NOFOLLOW));
    if (in.fd < 0) return failed(not_read_why(errno));
    now.emplace();
    if (!readcapped(in.fd, cap, *now, why)) return failed(why);
  }
  const std::optional<std::string> bytes = make(now);
  if (!bytes) return true;

  std::string tmp;
  Fd t(createtemp(p.dir.fd, p.base, tmp));
  if (t.fd < 0) {
    // A folder that cannot be written still lets its file be rewritten.
    if (exists && (errno == EACCES || errno == EPERM)) {
      if (inplace(p.dir.fd, p.base, *bytes, st)) return true;
    }
    return failed(os_why(errno));
  }
  if (!writeall(t.fd, bytes->data(), bytes->size(), 0)) {
    const int e = errno;
    ::unlinkat(p.dir.fd, tmp.c_str(), 0);
    return failed(os_why(e));
  }
  if (!install(p.dir.fd, p.base, t, tmp, exists ? &st : nullptr, &*bytes, why)) return failed(why);
  return true;
}

bool create_file(const std::string& path, std::string_view bytes, std::string& error,
                 bool* exists) {
  Writer w;
  bool ok = w.open(path, Writer::Mode::create, error);
  if (ok) {
    w.write(bytes);  // a failed write fails the commit
    ok = w.commit(error);
  }
  if (exists) *exists = w.taken();
  return ok;
}

Writer::~Writer() {
  abandon();
}

bool Writer::open(const std::string& path, Mode mode, std::string& error) {
  abandon();
  taken_ = false;
  auto failed = [&](const std::string& why) {
    error = "cannot write " + path + ": " + why;
    if (dir_ >= 0) ::close(dir_);
    dir_ = -1;
    return false;
  };
  Place p;
  if (mode == Mode::create) {
    // Never through a link: the name itself is the file's.
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    p.base = slash == std::string::npos ? path : path.substr(slash + 1);
    p.dir.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (p.dir.fd < 0) return failed(os_why(errno));
    struct stat st;
    if (::fstatat(p.dir.fd, p.base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      taken_ = true;
      return failed(os_why(EEXIST));
    }
  } else {
    if (!place_of(path, p)) return failed(os_why(errno));
    bool exists = false;
    struct stat st;
    std::string why;
    if (!replaceable(p.dir.fd, p.base, exists, st, why)) return failed(why);
  }
  dir_ = p.dir.release();
  const int fd = createtemp(dir_, p.base, temp_);
  if (fd < 0) return failed(os_why(errno));
  fd_ = fd;
  mode_ = mode;
  path_ = path;
  target_ = p.base;
  size_ = 0;
  errno_ = 0;
  return true;
}

bool Writer::write(std::string_view bytes) {
  return write_at(size_, bytes);
}

bool Writer::write_at(std::uint64_t offset, std::string_view bytes) {
  if (fd_ < 0 || errno_ != 0) return false;
  if (!writeall(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset))) {
    errno_ = errno;
    return false;
  }
  size_ = std::max<std::uint64_t>(size_, offset + bytes.size());
  return true;
}

bool Writer::commit(std::string& error) {
  if (fd_ < 0) {
    error = "cannot write " + path_ + ": not open";
    return false;
  }
  auto failed = [&](const std::string& why) {
    error = "cannot write " + path_ + ": " + why;
    abandon();
    return false;
  };
  if (errno_ != 0) return failed(os_why(errno_));
  if (mode_ == Mode::create) {
    if (::fsync(fd_) != 0) return failed(os_why(errno));
    // A link made fails when the name is taken: exclusive, never partial.
    if (::linkat(dir_, temp_.c_str(), dir_, target_.c_str(), 0) != 0) {
      taken_ = errno == EEXIST;
      return failed(os_why(errno));
    }
    ::unlinkat(dir_, temp_.c_str(), 0);
    remove_stale(dir_, target_);
    ::fsync(dir_);
    abandon();
    return true;
  }
  if (!lock(dir_)) return failed("another process holds the lock on its folder");
  const Hold hold;
  remove_stale(dir_, target_);
  bool exists = false;
  struct stat st;
  std::string why;
  if (!replaceable(dir_, target_, exists, st, why)) return failed(why);
  Fd t(fd_);
  fd_ = -1;
  const bool ok = install(dir_, target_, t, temp_, exists ? &st : nullptr, nullptr, why);
  temp_.clear();
  if (!ok) return failed(why);
  abandon();
  return true;
}

void Writer::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (dir_ >= 0) {
    if (!temp_.empty()) ::unlinkat(dir_, temp_.c_str(), 0);
    ::close(dir_);
  }
  dir_ = -1;
  temp_.clear();
}

Read read_file_or_pipe(const std::string& path, std::string& bytes, std::string& error,
                       std::size_t cap) {
  bytes.clear();
  // O_NONBLOCK: a pipe with no writer yet opens at once (and reads empty).
  Fd f(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st;
  if (f.fd >= 0 && ::fstat(f.fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
    ::fcntl(f.fd, F_SETFL, ::fcntl(f.fd, F_GETFL) & ~O_NONBLOCK);
    char buf[65536];
    for (;;) {
      const ssize_t r = ::read(f.fd, buf, sizeof buf);
      if (r < 0 && errno == EINTR) continue;
      if (r == 0) return Read::ok;
      const bool over = r > 0 && bytes.size() + static_cast<std::size_t>(r) > cap;
      if (r < 0 || over) {
        error = "cannot read " + path + ": " +
                (over ? "larger than " + std::to_string(cap) + " bytes" : os_why(errno));
        bytes.clear();
        return Read::refused;
      }
      bytes.append(buf, static_cast<std::size_t>(r));
    }
  }
  return read_file(path, bytes, error, cap);
}

}  // namespace host::store
