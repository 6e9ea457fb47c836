// The store, as every file of the program meets it: what a read refuses at
// once, a replace that another process's lock holds up (it gives up, said,
// and stays interruptible while it waits), and the temps a killed save left
// behind, removed by the next save of their file and by nothing else.
#include "core/store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gfx/font.h"
#include "screens/hiscore.h"
#include "support/harness.h"
#include "support/hitable.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using host::store::Read;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void spit(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(Store, TakesOnlyARegularFileUpToItsCap) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> plant;
    Read want;
    const char* why;  // in the error, after the path
  };
  const std::vector<Case> cases = {
      {"a file", [](const std::string& p) { spit(p, "0123456789"); }, Read::ok, ""},
      {"an empty file", [](const std::string& p) { spit(p, ""); }, Read::ok, ""},
      {"a link to a file",
       [](const std::string& p) {
         spit(p + ".real", "0123456789");
         fs::create_symlink(p + ".real", p);
       },
       Read::ok, ""},
      {"nothing", [](const std::string&) {}, Read::missing, "No such file"},
      {"a link to nothing", [](const std::string& p) { fs::create_symlink(p + ".gone", p); },
       Read::missing, "No such file"},
      {"a file over the cap", [](const std::string& p) { spit(p, "0123456789a"); }, Read::refused,
       "larger than 10 bytes"},
      {"a pipe nobody writes", [](const std::string& p) { ::mkfifo(p.c_str(), 0644); },
       Read::refused, "not a regular file"},
      {"a link to an endless device",
       [](const std::string& p) { fs::create_symlink("/dev/zero", p); }, Read::refused,
       "not a regular file"},
      {"a folder", [](const std::string& p) { fs::create_directory(p); }, Read::refused,
       "a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qvtest::Scratch dir(false);
    const std::string path = dir.file("f.dat");
    c.plant(path);
    std::string bytes = "stale", error;
    const Read r = host::store::read_file(path, bytes, error, 10);
    EXPECT_EQ(r, c.want);
    if (c.want == Read::ok) {
      EXPECT_EQ(bytes, slurp(path));
      continue;
    }
    EXPECT_EQ(bytes, "");
    EXPECT_EQ(error.rfind("cannot read " + path + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }
}

// The game's data files come through the same door: a pipe or a device in
// place of one ends the run with the game's own error, said, never waited on.
TEST(Store, AGameDataFileThatIsNoFileIsTheGamesMissingFile) {
  for (const bool pipe : {true, false}) {
    SCOPED_TRACE(pipe ? "a pipe" : "a link to /dev/zero");
    qvtest::Scratch dir;
    fs::remove(dir.file("qorvan.spr"));
    if (pipe) {
      ASSERT_EQ(::mkfifo(dir.file("qorvan.spr").c_str(), 0644), 0);
    } else {
      fs::create_symlink("/dev/zero", dir.file("qorvan.spr"));
    }
    const qvproc::Child r = qvproc::inchild([&] {
      qvtest::Pc pc;
      const int status = pc.boot();
      return pc.host.console().find("Error opening file qorvan.spr") != std::string::npos ? status
                                                                                          : 99;
    });
    EXPECT_EQ(r.status, 2) << "-1: it hung or crashed; 99: no game error";
    EXPECT_NE(r.err.find("quorvane: cannot read qorvan.spr: not a regular file"), std::string::npos)
        << r.err;
  }
}

// ---- another process holding the lock

// A table whose every score is beaten by the visit's.
std::vector<std::uint8_t> table() {
  qvtest::Table t;
  for (int k = 0; k < 10; ++k)
    t.push_back({std::string(1, static_cast<char>('a' + k)), static_cast<std::uint16_t>(50 - k)});
  return qvtest::bytesof(t);
}

// The high-score screen with a score that earns a place, a name typed and
// both prompts answered. Its status.
int visit() {
  qvtest::Pc pc;
  pc.script("0.1 type Na\n0.4 press enter\n0.6 press enter\n");
  return pc.run([] {
    qv::createfont();
    qv::hiscore(6000);
  });
}

// Holds the lock every replace in `folder` takes, for as long as it lives.
struct HeldLock {
  int fd = -1;
  explicit HeldLock(const std::string& folder)
      : fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) ADD_FAILURE() << "cannot lock " << folder;
  }
  ~HeldLock() {
    if (fd >= 0) ::close(fd);
  }
};

TEST(Store, ASaveHeldUpByAnotherProcessGivesUpSaysSoAndTheRunGoesOn) {
  qvtest::Scratch dir(false);
  dir.write("qorvan.hi", table());
  const HeldLock held(dir.path);
  const qvproc::Child r = qvproc::inchild([] {
    std::string error;
    // The store's own answer, then the screen's.
    const bool saved = host::store::replace_file(
        "qorvan.hi", [](const auto&) { return std::optional<std::string>("x"); }, error);
    if (saved || error != "qorvan.hi not saved: another process holds the lock on its folder")
      return 98;
    return visit();
  });
  EXPECT_EQ(r.status, 0) << "-1: it hung; 98: the store did not give up as it should";
  EXPECT_NE(r.err.find("quorvane: qorvan.hi not saved: another process holds the lock on its "
                       "folder\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(dir.read("qorvan.hi"), table());  // whole, as it was
  EXPECT_TRUE(qvtest::temps(dir.path).empty());
}

// The system call a process is in now; -1 when it runs or cannot be read.
long in_syscall(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long n = -1;
  return in >> n ? n : -1;
}

// Whether the process holds off `sig` now.
bool blocks(pid_t pid, int sig) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("SigBlk:", 0) == 0)
      return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1) & 1) != 0;
  }
  return false;
}

// While it waits for the lock, a save holds off no signal: one that ends
// the program ends it there.
TEST(Store, AWaitForTheLockStaysInterruptible) {
  qvtest::Scratch dir(false);
  dir.write("qorvan.hi", table());
  const HeldLock held(dir.path);
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    const pid_t pid = fork();
    if (pid == 0) {
      std::signal(sig, SIG_DFL);
      std::string error;
      host::store::replace_file(
          "qorvan.hi", [](const auto&) { return std::optional<std::string>("x"); }, error);
      _exit(0);
    }
    ASSERT_GT(pid, 0);
    // The headless PC never sleeps: the first sleep is the wait for the lock.
    bool waiting = false;
    for (int i = 0; i < 2000 && !waiting; ++i) {
      const long n = in_syscall(pid);
      waiting = n == SYS_clock_nanosleep || n == SYS_nanosleep;
      if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(waiting) << "never seen waiting for the lock";
    EXPECT_FALSE(blocks(pid, sig));
    ::kill(pid, sig);
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 2000 && ended == 0; ++i) {
      ended = ::waitpid(pid, &status, WNOHANG);
      if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ended == 0) {  // it held the signal off: a hang, ended here
      ::kill(pid, SIGKILL);
      ended = ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "the signal did not end the wait";
    }
    ASSERT_EQ(ended, pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(dir.read("qorvan.hi"), table());
    EXPECT_TRUE(qvtest::temps(dir.path).empty());
  }
}

// ---- the temps a killed save left

// A process id that no process has now: a child that has been and gone.
long gone_pid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

void age(const std::string& path, int seconds) {
  const timespec when[2] = {{std::time(nullptr) - seconds, 0}, {std::time(nullptr) - seconds, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), when, AT_SYMLINK_NOFOLLOW);
}

TEST(Store, TheNextSaveRemovesItsFilesStaleTempsAndNothingElse) {
  const std::string gone = std::to_string(gone_pid());
  struct Plant {
    std::string name;
    int age;  // seconds
    enum { file, folder, link } kind;
    bool removed;
  };
  const std::vector<Plant> plants = {
      {".qorvan.hi." + gone + ".k3v9x0aa.qvtmp", 3600, Plant::file, true},
      {".qorvan.hi." + gone + ".k3v9x0ab.qvtmp", 700, Plant::file, true},
      // A save may be under way: written a moment ago, or by a live process.
      {".qorvan.hi." + gone + ".k3v9x0ac.qvtmp", 5, Plant::file, false},
      {".qorvan.hi.1.k3v9x0ad.qvtmp", 3600, Plant::file, false},
      {".qorvan.hi." + std::to_string(::getpid()) + ".k3v9x0ae.qvtmp", 3600, Plant::file, false},
      // Not a temp of the store's: another form, another file, not a file.
      {".qorvan.hi." + gone + ".K3V9X0AF.qvtmp", 3600, Plant::file, false},
      {".qorvan.hi." + gone + ".k3v9x0a.qvtmp", 3600, Plant::file, false},
      {".qorvan.hi.x" + gone + ".k3v9x0ag.qvtmp", 3600, Plant::file, false},
      {"qorvan.hi." + gone + ".k3v9x0ah.qvtmp", 3600, Plant::file, false},
      {".qorvan.hi." + gone + ".k3v9x0ai.tmp", 3600, Plant::file, false},
      {"qorvan.hi.tmp", 3600, Plant::file, false},
      {".other.hi." + gone + ".k3v9x0aj.qvtmp", 3600, Plant::file, false},
      {".qorvan.hi." + gone + ".k3v9x0ak.qvtmp", 3600, Plant::folder, false},
      {".qorvan.hi." + gone + ".k3v9x0al.qvtmp", 3600, Plant::link, false},
  };
  // By a replace of the table, by a stream written in its place, and by a
  // new file created under its name.
  enum class By { replace, stream, create };
  for (const By by : {By::replace, By::stream, By::create}) {
    SCOPED_TRACE(by == By::replace  ? "a whole-file replace"
                 : by == By::stream ? "a stream committed"
                                    : "a new file");
    qvtest::Scratch dir(false);
    if (by != By::create) dir.write("qorvan.hi", table());
    spit(dir.file("kept"), "mine");
    for (const Plant& p : plants) {
      const std::string path = dir.file(p.name);
      if (p.kind == Plant::file) spit(path, "half a table");
      if (p.kind == Plant::folder) fs::create_directory(path);
      if (p.kind == Plant::link) fs::create_symlink(dir.file("kept"), path);
      age(path, p.age);
    }
    std::string error;
    if (by == By::create) {
      ASSERT_TRUE(host::store::create_file("qorvan.hi", "new", error)) << error;
    } else if (by == By::stream) {
      host::store::Writer w;
      ASSERT_TRUE(w.open("qorvan.hi", host::store::Writer::Mode::replace, error)) << error;
      ASSERT_TRUE(w.write("new"));
      ASSERT_TRUE(w.commit(error)) << error;
    } else {
      ASSERT_TRUE(host::store::replace_file(
          "qorvan.hi", [](const auto&) { return std::optional<std::string>("new"); }, error))
          << error;
    }
    EXPECT_EQ(slurp(dir.file("qorvan.hi")), "new");
    EXPECT_EQ(slurp(dir.file("kept")), "mine");
    for (const Plant& p : plants) {
      std::error_code ec;
      EXPECT_EQ(!fs::exists(fs::symlink_status(dir.file(p.name), ec)), p.removed) << p.name;
    }
  }
}

}  // namespace
