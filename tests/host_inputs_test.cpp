// What a user or a script hands the host: script files of any kind and
// size, options the window has no use for, and screenshot names already
// taken. Each is refused with its reason or handled, never followed or
// crashed on.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/options.h"
#include "core/render.h"
#include "headless/headless.h"
#include "support/harness.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;

struct Ran {
  int status;
  std::string err;
};

// The game binary with `args`; its exit status and standard error.
Ran quorvane(const qvtest::Scratch& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv{qvtest::built("quorvane")};
  argv.insert(argv.end(), args.begin(), args.end());
  const int status = qvproc::run(argv, dir.file("out.txt"), dir.file("err.txt"));
  return {status, qvtest::slurp(dir.file("err.txt"))};
}

std::string lines(const std::string& line, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += line + "\n";
  return s;
}

TEST(HostInputs, RefusedWithTheirReasonAndStatus2) {
  qvtest::Scratch dir;
  fs::create_directory(dir.file("folder"));
  // 17 MiB, sparse.
  { std::ofstream(dir.file("huge.txt")); }
  fs::resize_file(dir.file("huge.txt"), 17u << 20);
  std::ofstream(dir.file("far.txt")) << lines("+1000000000 press a", 20);
  struct Case {
    const char* what;
    std::string path;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"endless device, refused unread", "/dev/zero", "cannot read /dev/zero: not a regular file"},
      {"larger than the limit", dir.file("huge.txt"), "huge.txt: a script is at most 16 MiB"},
      {"a folder", dir.file("folder"), "folder: a folder"},
      // Twenty steps of 1e9 s would pass 2^64 us on the RTC's count.
      {"times beyond --until's reach", dir.file("far.txt"),
       "script line 2: time past 1000000000 seconds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host::HeadlessHost h;
    std::string error;
    EXPECT_FALSE(h.load_script_file(c.path, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    const Ran r = quorvane(dir, {"--headless", "--script", c.path, "--until", "1"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(std::string("quorvane: ")), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  }
}

TEST(HostInputs, TimesWithinReachAreTakenAndPipesRead) {
  host::HeadlessHost h;
  std::string error;
  // The last moment --until reaches, in one step and in two.
  EXPECT_TRUE(h.load_script_text("1000000000 press a\n", error)) << error;
  EXPECT_TRUE(h.load_script_text("+500000000 press a\n+500000000 press b\n", error)) << error;
  EXPECT_FALSE(h.load_script_text("+500000000 press a\n+500000001 press b\n", error));
  EXPECT_FALSE(h.load_script_text("1000000001 press a\n", error));
  // A pipe is read to its end.
  qvtest::Scratch dir;
  EXPECT_EQ(qvproc::shell("printf '0.1 press a\\n' | '" + qvtest::built("quorvane") +
                          "' --headless --script /dev/stdin --until 0.5 >/dev/null"),
            124);
}

// Lines out of order: the keys come in order of time, and keys of the same
// time in the order they were given, after the ones queued before.
TEST(HostInputs, OutOfOrderLinesSortStably) {
  host::HeadlessHost h;
  h.add_key(1000000, 0x10);
  std::string error;
  ASSERT_TRUE(
      h.load_script_text("3 scan 30\n1 scan 1E\n2 scan 20 21\n1 scan 1F\n0.5 scan 05\n", error))
      << error;
  std::vector<std::uint8_t> got;
  emu::KeyEvent ev;
  while (h.take_key(emu::kNever - 1, ev)) got.push_back(ev.scan);
  EXPECT_EQ(got, (std::vector<std::uint8_t>{0x05, 0x10, 0x1E, 0x1F, 0x20, 0x21, 0x30}));

  // Many lines in descending time (the benchmark measures how fast).
  host::HeadlessHost many;
  std::string text;
  for (int i = 5000; i > 0; --i)
    text += std::to_string(i) + " scan " + (i % 2 ? "2A" : "1E") + "\n";
  ASSERT_TRUE(many.load_script_text(text, error)) << error;
  std::uint64_t last = 0;
  int n = 0;
  while (many.take_key(emu::kNever - 1, ev)) {
    EXPECT_GT(ev.time_us, last);
    EXPECT_EQ(ev.scan, (n % 2 ? 0x1E : 0x2A));
    last = ev.time_us;
    ++n;
  }
  EXPECT_EQ(n, 5000);
}

// Lines whose keys overlap in time: a typed line gives its keys as they
// come due, between those of the lines around it, with the layout's
// character on each make and shift around a capital.
TEST(HostInputs, ScriptOverlappingLinesGiveTheirKeysInTimeOrder) {
  struct Key {
    std::uint64_t t;
    std::uint8_t scan, ch;
    bool operator==(const Key&) const = default;
  };
  const struct {
    const char* script;
    std::vector<Key> keys;
  } cases[] = {
      {"0 type ab\n0.03 press c\n",
       {{0, 0x1E, 'a'},
        {20000, 0x9E, 0},
        {30000, 0x2E, 0},
        {50000, 0xAE, 0},
        {60000, 0x30, 'b'},
        {80000, 0xB0, 0}}},
      {"0.06 scan 10\n0 type A\n0.02 down x\n0.02 up x\n",
       {{0, 0x2A, 0},
        {0, 0x1E, 'A'},
        {20000, 0x9E, 0},
        {20000, 0xAA, 0},
        {20000, 0x2D, 0},
        {20000, 0xAD, 0},
        {60000, 0x10, 0}}},
      {"1 type  x\n",
       {{1000000, 0x39, ' '}, {1020000, 0xB9, 0}, {1060000, 0x2D, 'x'}, {1080000, 0xAD, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    host::HeadlessHost h;
    std::string error;
    ASSERT_TRUE(h.load_script_text(c.script, error)) << error;
    std::vector<Key> got;
    emu::KeyEvent ev;
    while (h.take_key(emu::kNever - 1, ev)) got.push_back({ev.time_us, ev.scan, ev.ch});
    EXPECT_EQ(got, c.keys);
    EXPECT_EQ(h.last_key_time(), c.keys.back().t);
  }
}

// A 16 MiB typed line loads in memory a small multiple of the file, not
// one key event per scan code.
TEST(HostInputs, ScriptAHugeTypedLineLoadsInBoundedMemory) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer's shadow memory is more than the bound";
#endif
  qvtest::Scratch dir;
  {
    std::ofstream out(dir.file("typed.txt"), std::ios::binary);
    out << "0 type " << std::string((16u << 20) - 16, 'a') << "\n";
  }
  const pid_t pid = qvproc::spawn({qvtest::built("quorvane"), "--headless", "--no-sound",
                                   "--script", dir.file("typed.txt"), "--until", "1"},
                                  dir.file("out.txt"), dir.file("err.txt"));
  ASSERT_GT(pid, 0);
  int st = 0;
  rusage use{};
  ASSERT_EQ(wait4(pid, &st, 0, &use), pid);
  ASSERT_TRUE(WIFEXITED(st)) << st;
  EXPECT_EQ(WEXITSTATUS(st), 124) << qvtest::slurp(dir.file("err.txt"));
  EXPECT_LT(use.ru_maxrss, 256 * 1024) << "KiB at the peak";
}

std::optional<host::Options> parse(std::vector<const char*> args, std::string& error) {
  args.insert(args.begin(), "quorvane");
  return host::parse_options(static_cast<int>(args.size()), const_cast<char**>(args.data()), error);
}

TEST(HostInputs, HeadlessOnlyOptionsAreRefusedOnTheDesktop) {
  for (const auto& [option, value] : std::vector<std::pair<const char*, const char*>>{
           {"--script", "keys.txt"}, {"--shot", "1:a.png"}, {"--until", "5"}, {"--wav", "a.wav"}}) {
    SCOPED_TRACE(option);
    std::string error;
    EXPECT_FALSE(parse({option, value}, error));
    EXPECT_EQ(error, std::string(option) + " works only with --headless");
    EXPECT_TRUE(parse({"--headless", option, value}, error)) << error;
    EXPECT_TRUE(parse({option, value, "--headless"}, error)) << error;
  }
  qvtest::Scratch dir;
  const Ran r = quorvane(dir, {"--wav", dir.file("a.wav")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "quorvane: --wav works only with --headless\n");
  EXPECT_FALSE(fs::exists(dir.file("a.wav")));
}

// A screenshot is only ever a new file: a name taken by a file or by a
// link, even one that leads nowhere, is passed over and never written through.
TEST(HostInputs, OnlyNewFilesNeverThroughALink) {
  qvtest::Scratch dir(false);
  host::Image img;
  img.width = 4;
  img.height = 2;
  img.rgb.assign(4 * 2 * 3, 200);
  std::ofstream(dir.file("kept.png")) << "mine";
  fs::create_symlink(dir.file("victim.png"), dir.file("dangling.png"));
  fs::create_symlink(dir.file("kept.png"), dir.file("linked.png"));
  std::string error;
  EXPECT_EQ(host::write_png_new(dir.file("kept.png"), img, error), host::NewPng::taken);
  EXPECT_EQ(host::write_png_new(dir.file("dangling.png"), img, error), host::NewPng::taken);
  EXPECT_EQ(host::write_png_new(dir.file("linked.png"), img, error), host::NewPng::taken);
  EXPECT_FALSE(fs::exists(dir.file("victim.png")));
  EXPECT_EQ(qvtest::slurp(dir.file("kept.png")), "mine");
  ASSERT_EQ(host::write_png_new(dir.file("new.png"), img, error), host::NewPng::written) << error;
  EXPECT_EQ(qvtest::slurp(dir.file("new.png")).substr(1, 3), "PNG");
  EXPECT_EQ(host::write_png_new(dir.file("nofolder/new.png"), img, error), host::NewPng::failed);
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
}

}  // namespace
