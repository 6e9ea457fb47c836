// Every kind of file the program reads or writes, against what a careless
// user or an attacker may leave where it goes: what is kept there, what is
// said and the exit status. Each case runs in a child with a mount
// namespace of its own and a small tmpfs for the file's folder, so that a
// read-only folder and a full disk are real ones.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/report.h"
#include "core/settings.h"
#include "gfx/font.h"
#include "screens/hiscore.h"
#include "support/harness.h"
#include "support/hitable.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

enum class Hazard {
  link,              // a link to the file elsewhere in its folder
  dangling_link,     // a link to nothing
  read_only_file,    // mode 0444
  read_only_folder,  // on a file system mounted read-only
  fifo,
  device,          // a link to /dev/zero
  folder,          // a folder of that name
  missing_folder,  // the file's folder is not there
  full_disk,       // the file there, and not a byte free
  held_lock,       // another process holds the lock on the folder
  kill,            // the program killed while it writes the file
};

const std::map<Hazard, const char*> kHazardNames = {
    {Hazard::link, "link"},
    {Hazard::dangling_link, "dangling link"},
    {Hazard::read_only_file, "read-only file"},
    {Hazard::read_only_folder, "read-only folder"},
    {Hazard::fifo, "FIFO"},
    {Hazard::device, "device"},
    {Hazard::folder, "folder"},
    {Hazard::missing_folder, "missing folder"},
    {Hazard::full_disk, "full disk"},
    {Hazard::held_lock, "held lock"},
    {Hazard::kill, "kill mid-write"},
};

// What a case must leave.
struct Expect {
  Hazard hazard;
  int status;        // the program's (or the in-process act's) exit status; 137: killed
  const char* said;  // a part of what it says on standard error; "": nothing of the file
  // What stands at the file's name afterwards: "old" (the file as it was),
  // "new" (another, non-empty file), "none", "fifo", "folder", "device",
  // each behind "link:" when the name is still a link; " +temp" when a temp
  // of the store's stays beside it.
  const char* kept;
};

// One kind of file: its name in the folder, the file already there, and how
// the program meets it. `act` runs in the case's child and gives the exit
// status; what it says goes to standard error.
struct Kind {
  const char* name;
  const char* file;
  std::string old;
  std::function<int(const std::string& path, bool killed)> act;
  std::vector<Expect> cases;
};

// The program, from the scratch folder with the data files, with these
// arguments; its status, its standard error copied to ours. With `killed`
// it is killed once a temp of the store's stands in `folder`.
int quorvane(const std::vector<std::string>& args, const std::string& folder, bool killed) {
  std::vector<std::string> argv{qvtest::built("quorvane"), "--headless"};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = qvproc::spawn(argv, "out.txt", "err.txt");
  if (pid <= 0) return -1;
  int st = 0;
  if (killed) {
    const auto until = std::chrono::steady_clock::now() + 15s;
    auto temp = [&] {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.path().extension() == ".qvtmp") return true;
      return false;
    };
    while (!temp() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(2ms);
    kill(pid, SIGKILL);
  }
  waitpid(pid, &st, 0);
  const std::string err = qvtest::slurp("err.txt");
  std::fwrite(err.data(), 1, err.size(), stderr);
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// A headless run to 3 s of machine time that names the file in `option`,
// after `prefix`, with the keys of keys.txt unless the file is the script
// itself; one to be killed plays a wave in god mode until it is.
std::function<int(const std::string&, bool)> run_with(const std::string& option,
                                                      const std::string& prefix = "") {
  return [=](const std::string& path, bool killed) {
    std::vector<std::string> args{option, prefix + path, "--until", killed ? "600" : "3"};
    if (option != "--script")
      args.insert(args.end(), {"--script", killed ? "play.txt" : "keys.txt"});
    return quorvane(args, fs::path(path).parent_path(), killed);
  };
}

// What stands at `path` (see Expect::kept).
std::string what(const std::string& path, const std::string& old) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "none";
  if (S_ISLNK(st.st_mode)) {
    const fs::path to = fs::read_symlink(path);
    return "link:" +
           what((to.is_absolute() ? to : fs::path(path).parent_path() / to).string(), old);
  }
  if (S_ISFIFO(st.st_mode)) return "fifo";
  if (S_ISDIR(st.st_mode)) return "folder";
  if (!S_ISREG(st.st_mode)) return "device";
  const std::string now = qvtest::slurp(path);
  return now == old ? "old" : now.empty() ? "empty" : "new";
}

std::string table_bytes() {
  const auto b =
      qvtest::bytesof({{"ann", 5000}, {"bob", 4000}, {"cy", 3000}, {"di", 2000}, {"ed", 1000}});
  return {b.begin(), b.end()};
}

std::vector<Kind> kinds() {
  // What each output does: written where it can be, else said with status 2.
  auto output = [](int ok) {
    return std::vector<Expect>{
        {Hazard::link, ok, "", "link:new"},
        {Hazard::dangling_link, ok, "", "link:new"},
        {Hazard::read_only_file, 2, "the file is read-only", "old"},
        {Hazard::read_only_folder, 2, "read-only", "old"},
        {Hazard::fifo, 2, "not a regular file", "fifo"},
        {Hazard::device, 2, "not a regular file", "link:device"},
        {Hazard::folder, 2, "not a regular file", "folder"},
        {Hazard::missing_folder, 2, "No such file or directory", "none"},
        {Hazard::full_disk, 2, "No space left on device", "old"},
        {Hazard::held_lock, 2, "another process holds the lock", "old"},
    };
  };
  auto streamed = [&](int ok) {
    auto cases = output(ok);
    cases.push_back({Hazard::kill, 137, "", "old +temp"});
    return cases;
  };
  std::vector<Kind> k;
  k.push_back({"table",
               "qorvan.hi",
               table_bytes(),
               [](const std::string& path, bool) {
                 // The high-score screen with a score that earns a place.
                 if (chdir(fs::path(path).parent_path().c_str()) != 0) return -1;
                 qvtest::Pc pc;
                 pc.script("0.1 type Zed\n0.4 press enter\n0.6 press enter\n");
                 return pc.run([] {
                   qv::createfont();
                   qv::hiscore(6000);
                 });
               },
               {
                   {Hazard::link, 0, "", "link:new"},
                   {Hazard::dangling_link, 0, "", "link:new"},
                   {Hazard::read_only_file, 0, "the file is read-only", "old"},
                   {Hazard::read_only_folder, 0, "qorvan.hi not saved", "old"},
                   {Hazard::fifo, 0, "not a regular file", "fifo"},
                   {Hazard::device, 0, "not a regular file", "link:device"},
                   {Hazard::folder, 0, "not a regular file", "folder"},
                   {Hazard::full_disk, 0, "No space left on device", "old"},
                   {Hazard::held_lock, 0, "another process holds the lock", "old"},
               }});
  k.push_back({"settings",
               "quorvane.conf",
               "[display]\nscale = 2\n",
               [](const std::string& path, bool) {
                 std::vector<std::string> messages;
                 host::settings_for_run(path, messages);
                 for (const auto& m : messages) host::report("%s", m.c_str());
                 std::string error;
                 if (host::update_settings(path, {{"display", "scale", "3"}}, error)) return 0;
                 host::report("%s", error.c_str());
                 return 1;
               },
               {
                   {Hazard::link, 0, "", "link:new"},
                   {Hazard::dangling_link, 0, "wrote the default settings", "link:new"},
                   {Hazard::read_only_file, 1, "the file is read-only", "old"},
                   {Hazard::read_only_folder, 1, "quorvane.conf not saved", "old"},
                   {Hazard::fifo, 1, "not a regular file; using the defaults", "fifo"},
                   {Hazard::device, 1, "not a regular file; using the defaults", "link:device"},
                   {Hazard::folder, 1, "a folder; using the defaults", "folder"},
                   {Hazard::missing_folder, 0, "wrote the default settings", "new"},
                   {Hazard::full_disk, 1, "No space left on device", "old"},
                   {Hazard::held_lock, 1, "another process holds the lock", "old"},
               }});
  k.push_back({"replay", "run.replay", "old replay\n", run_with("--record"), streamed(124)});
  k.push_back({"screenshot", "shot.png", "old picture", run_with("--shot", "2:"), output(124)});
  k.push_back({"OPL log", "sound.opl", "old log\n", run_with("--opl-log"), streamed(124)});
  k.push_back({"WAV", "sound.wav", "old sound", run_with("--wav"), streamed(124)});
  k.push_back({"script",
               "keys2.txt",
               "0.5 press a\n",
               run_with("--script"),
               {
                   {Hazard::link, 124, "", "link:old"},
                   {Hazard::dangling_link, 2, "No such file or directory", "link:none"},
                   {Hazard::read_only_file, 124, "", "old"},
                   {Hazard::read_only_folder, 124, "", "old"},
                   {Hazard::fifo, 124, "", "fifo"},  // a pipe with no writer reads empty
                   {Hazard::device, 2, "not a regular file", "link:device"},
                   {Hazard::folder, 2, "a folder", "folder"},
                   {Hazard::missing_folder, 2, "No such file or directory", "none"},
                   {Hazard::full_disk, 124, "", "old"},
                   {Hazard::held_lock, 124, "", "old"},
               }});
  return k;
}

void spill(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Fills the file system of `folder` to its last byte.
void fill(const std::string& folder) {
  std::FILE* f = std::fopen((folder + "/filler").c_str(), "wb");
  if (!f) return;
  const std::vector<char> block(512, 'f');
  while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
  }
  std::fclose(f);
}

// One case in a child: the folder `mnt` a tmpfs, the hazard set up at the
// kind's file, the act, then what stands there written to `kept`. The
// child's status is the act's; 77 when no tmpfs can be mounted.
qvproc::Child run_case(const Kind& kind, Hazard h, const std::string& mnt,
                       const std::string& kept) {
  return qvproc::inchild([&] {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
        mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=512k") != 0)
      return 77;
    std::string path = mnt + "/" + kind.file;
    const std::string target = mnt + "/target";
    int lock = -1;
    switch (h) {
      case Hazard::link:
        spill(target, kind.old);
        fs::create_symlink("target", path);
        break;
      case Hazard::dangling_link:
        fs::create_symlink("target", path);
        break;
      case Hazard::read_only_file:
        spill(path, kind.old);
        ::chmod(path.c_str(), 0444);
        break;
      case Hazard::read_only_folder:
        spill(path, kind.old);
        if (mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return 77;
        break;
      case Hazard::fifo:
        ::mkfifo(path.c_str(), 0644);
        break;
      case Hazard::device:
        fs::create_symlink("/dev/zero", path);
        break;
      case Hazard::folder:
        fs::create_directory(path);
        spill(path + "/inside", "x");
        break;
      case Hazard::missing_folder:
        path = mnt + "/none/" + kind.file;
        break;
      case Hazard::full_disk:
        spill(path, kind.old);
        fill(mnt);
        break;
      case Hazard::held_lock:
        spill(path, kind.old);
        lock = ::open(mnt.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (lock < 0 || ::flock(lock, LOCK_EX) != 0) return 78;
        break;
      case Hazard::kill:
        spill(path, kind.old);
        break;
    }
    const int status = kind.act(path, h == Hazard::kill);
    std::string left = what(path, kind.old);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(mnt, ec))
      if (e.path().extension() == ".qvtmp") left += " +temp";
    spill(kept, left);
    if (lock >= 0) ::close(lock);
    return status;
  });
}

class FileHazards : public testing::TestWithParam<int> {};

TEST_P(FileHazards, KeptSaidAndStatus) {
  const Kind kind = kinds()[static_cast<std::size_t>(GetParam())];
  for (const Expect& e : kind.cases) {
    SCOPED_TRACE(kHazardNames.at(e.hazard));
    qvtest::Scratch dir;
    spill(dir.file("keys.txt"), "0.5 press a\n");
    spill(dir.file("play.txt"), "5 press g\n6 press 1\n");
    fs::create_directory(dir.file("mnt"));
    const qvproc::Child c = run_case(kind, e.hazard, dir.file("mnt"), dir.file("kept.txt"));
    if (c.status == 77) GTEST_SKIP() << "no tmpfs can be mounted here";
    EXPECT_EQ(c.status, e.status) << c.err;
    EXPECT_EQ(qvtest::slurp(dir.file("kept.txt")), e.kept) << c.err;
    if (*e.said) {
      EXPECT_NE(c.err.find(e.said), std::string::npos) << c.err;
      EXPECT_NE(c.err.find(kind.file), std::string::npos) << "the line names the file: " << c.err;
    } else {
      EXPECT_EQ(c.err.find(kind.file), std::string::npos) << "nothing said of the file: " << c.err;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, FileHazards, testing::Range(0, 7),
                         [](const testing::TestParamInfo<int>& p) {
                           std::string n = kinds()[static_cast<std::size_t>(p.param)].name;
                           std::erase(n, ' ');
                           return n;
                         });

}  // namespace
