// The DOS runtime's file services that a program's saved state relies on:
// a read that never waits on a pipe or device, and a whole-file rewrite that
// neither follows a planted link, nor loses the old file to a kill, a power
// cut or a second copy of the program. They cost no machine time.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dos.h"

namespace dos {

namespace {

// A descriptor closed when it goes.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// Holds off the signals that end a program politely for as long as it lives,
// so that a save once begun is finished first.
struct Hold {
  sigset_t old;
  Hold() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, &old);
  }
  ~Hold() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }
};

// Opens a regular file for reading without waiting on a pipe or a device;
// -1 with errno set otherwise.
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

bool writeall(int fd, const std::uint8_t* p, std::size_t n, off_t at) {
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

std::size_t readall(int fd, std::uint8_t* p, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, p + got, n - got, static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

// `name` with the symbolic links of its last part followed, as an open
// would; empty (errno ELOOP) for a loop of links.
std::string resolve(const char* name) {
  std::string path = name;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::vector<char> to(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = ::readlink(path.c_str(), to.data(), to.size());
    if (n < 0 || static_cast<std::size_t>(n) >= to.size()) return path;  // changed: as it is
    const std::string target(to.data(), static_cast<std::size_t>(n));
    const auto slash = path.rfind('/');
    path = target[0] == '/' || slash == std::string::npos ? target
                                                          : path.substr(0, slash + 1) + target;
  }
  errno = ELOOP;
  return {};
}

// A new file of a unique name in `dir`, created there and never through a
// link; its name in `tmp`.
int createtemp(int dir, const std::string& base, std::string& tmp) {
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937 gen(seed() ^ static_cast<unsigned>(::getpid()));
  for (int tries = 0; tries < 100; ++tries) {
    tmp = base + ".";
    for (int i = 0; i < 6; ++i) tmp += letters[gen() % (sizeof letters - 1)];
    const int fd =
        ::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

enum class Put { done, failed, inplace };

// Writes the bytes to a new file beside `base` and renames it over `base`,
// with the old file's mode and owner (`old`, null for a new file).
Put replace(int dir, const std::string& base, const std::uint8_t* bytes, std::size_t n,
            const struct stat* old) {
  std::string tmp;
  Fd f(createtemp(dir, base, tmp));
  if (f.fd < 0) return old && (errno == EACCES || errno == EPERM) ? Put::inplace : Put::failed;
  if (old && (old->st_uid != ::geteuid() || old->st_gid != ::getegid()) &&
      ::fchown(f.fd, old->st_uid, old->st_gid) != 0) {
    ::unlinkat(dir, tmp.c_str(), 0);
    return Put::inplace;  // a file of another owner keeps its owner
  }
  bool ok = (!old || ::fchmod(f.fd, old->st_mode & 07777) == 0) && writeall(f.fd, bytes, n, 0) &&
            ::fsync(f.fd) == 0;
  int why = ok ? 0 : errno;
  if (::close(f.fd) != 0 && ok) {
    ok = false;
    why = errno;
  }
  f.fd = -1;
  if (ok && ::renameat(dir, tmp.c_str(), dir, base.c_str()) != 0) {
    ok = false;
    why = errno;
  }
  if (!ok) {
    ::unlinkat(dir, tmp.c_str(), 0);
    errno = why;
    return Put::failed;
  }
  ::fsync(dir);  // the rename itself outlives a power cut
  return Put::done;
}

// Rewrites `base` where it stands: the new bytes over the old, then the
// length cut, so that a reader of the first n bytes never sees a mixture.
bool inplace(int dir, const std::string& base, const std::uint8_t* bytes, std::size_t n,
             const struct stat& old) {
  Fd f(::openat(dir, base.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st;
  if (f.fd < 0 || ::fstat(f.fd, &st) != 0) return false;
  if (st.st_dev != old.st_dev || st.st_ino != old.st_ino) {
    errno = EAGAIN;
    return false;
  }
  return writeall(f.fd, bytes, n, 0) && ::ftruncate(f.fd, static_cast<off_t>(n)) == 0 &&
         ::fsync(f.fd) == 0;
}

bool failed(const char* name, const char* why) {
  std::fprintf(stderr, "quorvane: %s not saved: %s\n", name, why);
  return false;
}

}  // namespace

std::FILE* fopenread(const char* name) {
  const int fd = openregular(AT_FDCWD, name, 0);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) ::close(fd);
  return f;
}

bool savefile(const char* name, std::size_t n,
              const std::function<void(std::uint8_t* bytes, std::size_t got)>& fill) {
  const Hold hold;
  const std::string path = resolve(name);
  if (path.empty()) return failed(name, std::strerror(errno));
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // A folder that cannot be listed is still reached, without the lock.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd < 0 && errno == EACCES)
    dir.fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir.fd < 0) return failed(name, std::strerror(errno));
  // Another copy of the program saving the same file waits for this one.
  while (::flock(dir.fd, LOCK_EX) != 0 && errno == EINTR) {
  }

  struct stat st;
  const bool exists = ::fstatat(dir.fd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno != ENOENT) return failed(name, std::strerror(errno));
  if (exists && !S_ISREG(st.st_mode)) return failed(name, "not a regular file");
  if (exists &&
      ((st.st_mode & 0222) == 0 || ::faccessat(dir.fd, base.c_str(), W_OK, AT_EACCESS) != 0))
    return failed(name, "the file is read-only");

  std::vector<std::uint8_t> bytes(n, 0);
  std::size_t got = 0;
  if (exists) {
    Fd in(openregular(dir.fd, base.c_str(), O_NOFOLLOW));
    if (in.fd >= 0) got = readall(in.fd, bytes.data(), n);
  }
  fill(bytes.data(), got);

  // A file with other names keeps them: it is rewritten where it stands.
  Put put = exists && st.st_nlink > 1
                ? Put::inplace
                : replace(dir.fd, base, bytes.data(), n, exists ? &st : nullptr);
  if (put == Put::inplace)
    put = inplace(dir.fd, base, bytes.data(), n, st) ? Put::done : Put::failed;
  return put == Put::done || failed(name, std::strerror(errno));
}

}  // namespace dos
