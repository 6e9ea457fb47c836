// The high-score file is never lost and never followed where it should not
// be: a save into a folder that cannot be written, or onto a full disk,
// leaves the old table; a process killed at any moment of the screen leaves
// the old table or the new one, whole; two copies saving at once both keep
// their scores; links, modes, hard links, pipes and devices are what they
// were (hiscore_file_test); the folder is synced after the rename; a run
// ended on the last prompt keeps the name typed.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gfx/font.h"
#include "machine.h"
#include "screens/hiscore.h"
#include "support/harness.h"
#include "support/hitable.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes table() {
  Bytes t;
  for (int k = 0; k < 10; ++k) {
    Bytes r(12, 0);
    r[0] = static_cast<std::uint8_t>('a' + k);
    const auto score = static_cast<std::uint16_t>(5000 - 100 * k);
    r[10] = static_cast<std::uint8_t>(score & 0xFF);
    r[11] = static_cast<std::uint8_t>(score >> 8);
    t.insert(t.end(), r.begin(), r.end());
  }
  return t;
}

void writefile(const std::string& path, const Bytes& b) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// One visit of the high-score screen in the current directory with a score
// that earns a place, a name typed and both prompts answered. Its status.
int visit(int i) {
  qvtest::Pc pc;
  const char name[] = {'N', static_cast<char>('a' + i % 26), 0};
  pc.script(std::string("0.1 type ") + name + "\n0.4 press enter\n0.6 press enter\n");
  return pc.run([&] {
    qv::createfont();
    qv::hiscore(static_cast<std::uint16_t>(6000 + 10 * i));
  });
}

// Runs `body` in a child with a mount namespace of its own and a small
// tmpfs of `size` bytes as the current directory; the child's exit status,
// or 77 when this machine does not allow the mount.
int inmount(const std::string& at, const char* size, const std::function<int()>& body) {
  return qvproc::inchild([&] {
           if (unshare(CLONE_NEWNS) != 0 ||
               mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
               mount("tmpfs", at.c_str(), "tmpfs", 0, size) != 0 || chdir(at.c_str()) != 0)
             return 77;
           return body();
         })
      .status;
}

TEST(HiscoreSave, ReadOnlyFolderOrFullDisk) {
  qvtest::Scratch dir(false);
  fs::create_directory(dir.file("mnt"));
  const Bytes old = table();
  struct Case {
    const char* what;
    const char* size;
    bool readonly;
  };
  for (const Case& c : {Case{"read-only", "size=64k", true}, Case{"full", "size=4k", false}}) {
    SCOPED_TRACE(c.what);
    const int status = inmount(dir.file("mnt"), c.size, [&] {
      writefile("qorvan.hi", old);
      if (c.readonly &&
          mount(nullptr, dir.file("mnt").c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        return 77;
      if (!c.readonly) {
        // Fill what is left of the disk.
        std::FILE* f = std::fopen("filler", "wb");
        if (!f) return 77;
        const std::vector<char> block(512, 'f');
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size() &&
               std::fflush(f) == 0) {
        }
        std::fclose(f);
      }
      if (visit(0) != 0) return 10;                            // the screen did not end normally
      if (qvtest::slurp_bytes("qorvan.hi") != old) return 11;  // the table changed
      if (!qvtest::temps(".").empty()) return 12;
      return 0;
    });
    if (status == 77) GTEST_SKIP() << "no tmpfs can be mounted here";
    EXPECT_EQ(status, 0) << "10: the screen failed, 11: the table changed, 12: a partial temp";
  }
}

// The tables that visits 1..n leave, one after another, from `start`.
std::vector<Bytes> tables(const Bytes& start, int n) {
  qvtest::Scratch dir(false);
  dir.write("qorvan.hi", start);
  std::vector<Bytes> seen{start};
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(visit(i), 0);
    seen.push_back(dir.read("qorvan.hi"));
  }
  return seen;
}

// A child that keeps visiting the screen, killed at random moments: by time,
// and at the creation of the temporary file, where a save is under way.
TEST(HiscoreSave, KilledAnywhereLeavesOldOrNewTable) {
  constexpr int kVisits = 30;
  const Bytes start = table();
  const auto t0 = std::chrono::steady_clock::now();
  const std::vector<Bytes> valid = tables(start, kVisits);
  const auto per_visit = (std::chrono::steady_clock::now() - t0) / kVisits;
  for (std::size_t i = 1; i < valid.size(); ++i) ASSERT_NE(valid[i], valid[i - 1]);

  qvtest::Scratch dir(false);
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, dir.path.c_str(), IN_CREATE), 0);
  std::mt19937 gen(7);
  std::set<std::size_t> states;
  int midsave = 0;
  constexpr int kTrials = 120;
  for (int trial = 0; trial < kTrials; ++trial) {
    dir.write("qorvan.hi", start);
    for (const auto& t : qvtest::temps(dir.path)) fs::remove(dir.file(t));
    char drain[4096];
    while (read(watch, drain, sizeof drain) > 0) {
    }
    const pid_t pid = fork();
    if (pid == 0) {
      for (int i = 0; i < kVisits; ++i) visit(i);
      _exit(0);
    }
    ASSERT_GT(pid, 0);
    if (trial % 2 == 0) {
      const auto delay = std::uniform_int_distribution<long>(0, 8 * per_visit.count())(gen);
      std::this_thread::sleep_for(std::chrono::steady_clock::duration(delay));
    } else {
      // Wait for the k-th temporary file, then kill at once.
      int k = std::uniform_int_distribution<int>(1, 6)(gen);
      while (k > 0) {
        pollfd p{watch, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) break;
        alignas(inotify_event) char buf[4096];
        const ssize_t n = read(watch, buf, sizeof buf);
        for (ssize_t at = 0; at < n;) {
          const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
          if (ev->len && std::strncmp(ev->name, ".qorvan.hi.", 11) == 0) --k;
          at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
      }
    }
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (!qvtest::temps(dir.path).empty()) ++midsave;
    const Bytes now = dir.read("qorvan.hi");
    std::size_t which = valid.size();
    for (std::size_t i = 0; i < valid.size(); ++i)
      if (now == valid[i]) which = i;
    ASSERT_LT(which, valid.size())
        << "trial " << trial << ": a table of " << now.size() << " bytes that no save wrote";
    states.insert(which);
  }
  close(watch);
  // The kills fell at many places, some of them inside a save.
  EXPECT_GT(states.size(), 3u);
  EXPECT_GT(midsave, 0);
  std::printf("%d kills, %zu different tables left, %d inside a save\n", kTrials, states.size(),
              midsave);
}

// ---- the folder synced after the rename

// The first score of the table visit 0 saves.
constexpr std::uint16_t kNew = 6000;

struct stat lstatof(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

// Every fsync and rename of this process, while `g_log` is set: 'f' a file,
// 'd' a folder (with its inode), 'r' a rename.
std::vector<std::pair<char, ino_t>>* g_log = nullptr;

void logged(char what, int fd) {
  struct stat st {};
  if (g_log && (fd < 0 || fstat(fd, &st) == 0))
    g_log->emplace_back(fd < 0 ? what : S_ISDIR(st.st_mode) ? 'd' : 'f', st.st_ino);
}

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
  logged('f', fd);
  static const auto real = next<int (*)(int)>("fsync");
  return real(fd);
}
extern "C" int rename(const char* from, const char* to) noexcept {
  logged('r', -1);
  static const auto real = next<int (*)(const char*, const char*)>("rename");
  return real(from, to);
}
extern "C" int renameat(int fromdir, const char* from, int todir, const char* to) noexcept {
  logged('r', -1);
  static const auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
  return real(fromdir, from, todir, to);
}

namespace {

TEST(HiscoreSave, FileThenRenameThenFolderSynced) {
  qvtest::Scratch dir(false);
  writefile(dir.file("qorvan.hi"), table());
  std::vector<std::pair<char, ino_t>> log;
  g_log = &log;
  EXPECT_EQ(visit(0), 0);
  g_log = nullptr;
  std::string order;
  for (const auto& [what, ino] : log)
    if (what != 'd' || ino == lstatof(dir.path).st_ino) order += what;
  EXPECT_EQ(order, "frd") << "f: the new file synced, r: renamed, d: the folder synced";
  EXPECT_TRUE(qvtest::holds(qvtest::slurp_bytes(dir.file("qorvan.hi")), kNew));
}

// ---- two copies at once

// Pairs of copies of the game, each let go at the same moment with its own
// score: each pair leaves a whole table holding both, or one and a message.
TEST(HiscoreSave, TwoCopiesSavingAtOnceKeepBothScores) {
  constexpr int kPairs = 30;
  int both = 0, told = 0;
  for (int pair = 0; pair < kPairs; ++pair) {
    qvtest::Scratch dir(false);
    writefile(dir.file("qorvan.hi"), table());
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<qvproc::Child> ends;
    for (int copy = 0; copy < 2; ++copy) {
      ends.push_back(qvproc::start([&] {
        close(gate[1]);
        char c;
        while (read(gate[0], &c, 1) > 0) {
        }
        return visit(2 * pair + copy);
      }));
    }
    close(gate[0]);
    close(gate[1]);  // both go
    for (auto& c : ends) qvproc::finish(c);
    const Bytes now = qvtest::slurp_bytes(dir.file("qorvan.hi"));
    ASSERT_EQ(now.size(), 120u);
    const bool a = qvtest::holds(now, static_cast<std::uint16_t>(6000 + 20 * pair));
    const bool b = qvtest::holds(now, static_cast<std::uint16_t>(6010 + 20 * pair));
    const bool message = (ends[0].err + ends[1].err).find("not saved") != std::string::npos;
    EXPECT_EQ(ends[0].status, 0);
    EXPECT_EQ(ends[1].status, 0);
    EXPECT_TRUE((a && b) || ((a || b) && message)) << "pair " << pair << ": " << a << b;
    both += a && b;
    told += message;
    EXPECT_TRUE(qvtest::temps(dir.path).empty());
  }
  std::printf("%d pairs: %d kept both scores, %d said one was not saved\n", kPairs, both, told);
}

// ---- a run that ends on the last prompt

// The name is in once Enter is pressed: a run ended then (the script out of
// keys, the window closed) keeps it.
TEST(HiscoreSave, RunEndedAfterTheNameKeepsIt) {
  for (const bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "the window closed" : "the script out of keys");
    qvtest::Scratch dir(false);
    writefile(dir.file("qorvan.hi"), table());
    qvtest::Pc pc;
    pc.script("0.1 type Al\n0.4 press enter\n");
    if (closed)
      pc.host.at(qvtest::sec(2), [](std::uint64_t, const emu::Screen&) { throw emu::Stop{0}; });
    EXPECT_EQ(pc.run([] {
      qv::createfont();
      qv::hiscore(kNew);
    }),
              closed ? 0 : 124);
    EXPECT_EQ(qvtest::textat(pc.vram(), 10, 17, 11), "Press a key");  // ended there
    const Bytes now = qvtest::slurp_bytes(dir.file("qorvan.hi"));
    EXPECT_TRUE(qvtest::holds(now, kNew));
    EXPECT_EQ(std::string(now.begin(), now.begin() + std::min<long>(3, std::ssize(now))),
              std::string("Al\0", 3));
  }
}

}  // namespace
