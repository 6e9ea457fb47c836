// How a run ends and what it leaves: a signal that asks it to end keeps its
// replay, WAV and OPL log whole; an output onto one of the run's own inputs
// is refused; a screen that polls for a key the script cannot give ends 124.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/harness.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string text(const qvtest::Scratch& dir, const std::string& name) {
  const auto b = dir.read(name);
  return {b.begin(), b.end()};
}

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The program in `dir` with these arguments; its exit status.
int run(const std::vector<std::string>& args, const qvtest::Scratch& dir) {
  std::vector<std::string> argv = {qvtest::built("quorvane")};
  argv.insert(argv.end(), args.begin(), args.end());
  return qvproc::run(argv, dir.file("out.txt"), dir.file("err.txt"));
}

// A wave in god mode from 6 s, its sound rendered as it goes; --until is
// far off.
TEST(RunEndings, ASignalKeepsTheReplayTheWavAndTheOplLogWhole) {
  const struct {
    int signal;
    const char* name;
  } cases[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qvtest::Scratch dir;
    std::ofstream(dir.file("keys.txt")) << "5 press g\n6 press 1\n";
    const pid_t pid =
        qvproc::spawn({qvtest::built("quorvane"), "--headless", "--script", dir.file("keys.txt"),
                       "--until", "600", "--record", dir.file("r.replay"), "--wav",
                       dir.file("s.wav"), "--opl-log", dir.file("s.opl")},
                      dir.file("out.txt"), dir.file("err.txt"));
    ASSERT_GT(pid, 0);
    // Past the keys (6.02 s of sound is about 600 KB) before the signal. The
    // WAV grows under a temporary name beside its own until the run ends.
    const auto wav_size = [&]() -> std::uintmax_t {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(dir.path, ec))
        if (e.path().filename().string().rfind(".s.wav.", 0) == 0) return e.file_size(ec);
      return 0;
    };
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (wav_size() < 1'000'000 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(5ms);
    kill(pid, c.signal);
    EXPECT_EQ(qvproc::wait_exit(pid, 60s), 128 + c.signal);
    EXPECT_NE(text(dir, "err.txt").find(std::string("quorvane: interrupted by ") + c.name),
              std::string::npos)
        << text(dir, "err.txt");
    EXPECT_NE(text(dir, "r.replay")
                  .find("# options\n# table none\n5.000000 scan 22\n5.020000 scan A2\n"
                        "6.000000 scan 02\n6.020000 scan 82\n"),
              std::string::npos)
        << text(dir, "r.replay");
    const auto wav = dir.read("s.wav");
    ASSERT_GT(wav.size(), 1'000'000u);
    EXPECT_EQ(le32(wav, 4), wav.size() - 8);    // RIFF size
    EXPECT_EQ(le32(wav, 40), wav.size() - 44);  // data size: every sample counted
    const std::string opl = text(dir, "s.opl");
    ASSERT_FALSE(opl.empty());
    EXPECT_EQ(opl.back(), '\n');
    for (const auto& e : fs::directory_iterator(dir.path))
      EXPECT_NE(e.path().extension(), ".qvtmp") << "a temp left: " << e.path();
  }
}

// An output that names a file the same run reads (or another output) is
// refused with status 2 before anything is written, the file kept.
TEST(RunEndings, AnOutputOntoAnInputOfTheRunIsRefused) {
  qvtest::Scratch dir;
  std::ofstream(dir.file("keys.txt")) << "5 press 3\n";
  ASSERT_EQ(run({"--headless", "--no-sound", "--script", dir.file("keys.txt"), "--record",
                 dir.file("r.replay")},
                dir),
            0);
  fs::create_symlink("r.replay", dir.file("link.replay"));
  const std::string replay = text(dir, "r.replay"), script = text(dir, "keys.txt");
  const auto sprites = dir.read("qorvan.spr");
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--replay", dir.file("r.replay"), "--record", dir.file("r.replay")}, "--replay reads"},
      {{"--replay", dir.file("r.replay"), "--record", dir.file("link.replay")}, "--replay reads"},
      {{"--replay", "r.replay", "--wav", dir.file("r.replay")}, "--replay reads"},
      {{"--script", dir.file("keys.txt"), "--opl-log", dir.file("keys.txt")}, "--script reads"},
      {{"--script", "keys.txt", "--shot", "1:" + dir.file("keys.txt")}, "--script reads"},
      {{"--script", "keys.txt", "--wav", "qorvan.spr"}, "the game reads"},
      {{"--script", "keys.txt", "--wav", "out.wav", "--record", "./out.wav"}, "--record writes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    std::vector<std::string> args = {"--headless", "--no-sound"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(run(args, dir), 2);
    EXPECT_NE(text(dir, "err.txt").find(c.says), std::string::npos) << text(dir, "err.txt");
    EXPECT_EQ(text(dir, "r.replay"), replay);
    EXPECT_EQ(text(dir, "keys.txt"), script);
    EXPECT_EQ(dir.read("qorvan.spr"), sprites);
    EXPECT_FALSE(fs::exists(dir.file("out.wav")));
  }
}

// The story screen polls for its key: with none left to come it ends as a
// screen that halts for one does, with status 124 and the same line; a key
// that comes still ends it, and the title's wait for the next ends the run.
TEST(RunEndings, TheStoryScreenWithNoKeyLeftEnds124) {
  const struct {
    const char* script;
    double ends_after;
  } cases[] = {{"5 press 2\n", 5.02}, {"5 press 2\n30 press space\n", 30.02}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    qvtest::Scratch dir;
    // In a child: before, the story ran for ever.
    qvproc::Child run = qvproc::inchild([&] {
      qvtest::Pc pc;
      pc.script(c.script);
      const int status = pc.boot();
      std::fprintf(stderr, "ended at %.3f\n", static_cast<double>(pc.machine.now()) / 1e6);
      return status;
    });
    EXPECT_EQ(run.status, 124) << run.err;
    EXPECT_NE(run.err.find("the program waits for a key and the script has none left"),
              std::string::npos)
        << run.err;
    const auto at = run.err.find("ended at ");
    ASSERT_NE(at, std::string::npos) << run.err;
    const double end = std::stod(run.err.substr(at + 9));
    EXPECT_GT(end, c.ends_after);
    EXPECT_LT(end, c.ends_after + 5);
  }
}

}  // namespace
