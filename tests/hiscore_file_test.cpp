// qorvan.hi as the high-score screen finds it and as it leaves it: odd
// files, and saves that cannot complete (the hostile ones: hiscore_save_test).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "gfx/font.h"
#include "screens/hiscore.h"
#include "support/harness.h"
#include "support/hitable.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using qvtest::bytesof;
using qvtest::defaults;
using qvtest::padded;
using qvtest::record;
using qvtest::textat;

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const auto& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

Bytes from(const Bytes& b, std::size_t at) {
  return Bytes(b.begin() + static_cast<long>(at), b.end());
}

Bytes defrecord(int k) {
  const qvtest::Entry e = defaults()[static_cast<std::size_t>(k)];
  return record(e.name, e.score);
}

// A table of ten distinct records, none of them default.
Bytes mine() {
  Bytes b;
  for (int k = 0; k < 10; ++k)
    b = cat({b, record(std::string(1, static_cast<char>('a' + k)),
                       static_cast<std::uint16_t>(5000 - 10 * k))});
  return b;
}

int showtable(std::uint16_t score, const char* keys, std::vector<std::string>* names = nullptr) {
  qvtest::Pc pc;
  pc.script(keys);
  const int status = pc.run([&] {
    qv::createfont();
    qv::hiscore(score);
  });
  if (names)
    for (int k = 0; k < 10; ++k) names->push_back(textat(pc.vram(), 5, k + 5, 10));
  return status;
}

struct Odd {
  const char* what;
  Bytes file;
  Bytes written;
  std::vector<std::string> shown;  // names on rows 0..2
};

void PrintTo(const Odd& o, std::ostream* os) {
  *os << o.what;
}

class OddFile : public testing::TestWithParam<Odd> {};

TEST_P(OddFile, ReadsOnlyWhatItHolds) {
  const Odd& o = GetParam();
  qvtest::Scratch dir(false);
  dir.write("qorvan.hi", o.file);
  std::vector<std::string> names;
  EXPECT_EQ(showtable(0, "0.5 press space", &names), 0);
  EXPECT_EQ(dir.read("qorvan.hi"), o.written);
  for (std::size_t k = 0; k < o.shown.size(); ++k) EXPECT_EQ(names[k], o.shown[k]) << k;
}

const Bytes shortfile =
    cat({record("Ann", 3000), record("Ben", 2500), record("Cy", 2000), Bytes{'D', 'o', 'n', 0, 0}});

INSTANTIATE_TEST_SUITE_P(
    Files, OddFile,
    testing::Values(Odd{"Empty", {}, bytesof(defaults()), {}},
                    Odd{"ShortRecordsFromDefaults",
                        shortfile,
                        cat({record("Ann", 3000), record("Ben", 2500), record("Cy", 2000),
                             defrecord(3), defrecord(4), defrecord(5), defrecord(6), defrecord(7),
                             defrecord(8), defrecord(9)}),
                        {"Ann       ", "Ben       ", "Cy        ", padded(qv::defnames[3])}},
                    Odd{"Oversized", cat({mine(), Bytes(80, 'x')}), mine(), {"a         "}},
                    Odd{"NamesWithoutZeroOrWithTails",
                        cat({record("ABCDEFGHIJ", 900), record(std::string("Bob\0tail!", 9), 800),
                             from(mine(), 24)}),
                        cat({record("ABCDEFGHI", 900), record("Bob", 800), from(mine(), 24)}),
                        {"ABCDEFGHI ", "Bob       "}}),
    [](const testing::TestParamInfo<Odd>& info) { return info.param.what; });

// Runs a high-score screen that would store a new entry, in a child whose
// files may not grow beyond `limit` bytes. Its exit status.
int limited(rlim_t limit) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit rl{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(99);
    _exit(showtable(9000, "0.5 type NEW\n0.8 press enter\n1.0 press space"));
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(HiscoreSave, FailedWriteKeepsOldTable) {
  qvtest::Scratch dir(false);
  dir.write("qorvan.hi", mine());
  EXPECT_EQ(limited(100), 0);
  EXPECT_EQ(dir.read("qorvan.hi"), mine());
  EXPECT_TRUE(qvtest::temps(dir.path).empty());
}

TEST(HiscoreSave, FailedFirstWriteCreatesNothing) {
  qvtest::Scratch dir(false);
  EXPECT_EQ(limited(0), 0);
  EXPECT_FALSE(fs::exists(dir.file("qorvan.hi")));
  EXPECT_TRUE(qvtest::temps(dir.path).empty());
}

TEST(HiscoreSave, TableThatIsADirectory) {
  qvtest::Scratch dir(false);
  fs::create_directory(dir.file("qorvan.hi"));
  std::vector<std::string> names;
  EXPECT_EQ(showtable(0, "0.5 press space", &names), 0);
  EXPECT_EQ(names[0], padded(qv::defnames[0]));
  EXPECT_TRUE(fs::is_directory(dir.file("qorvan.hi")));
  EXPECT_TRUE(qvtest::temps(dir.path).empty());
}

}  // namespace
