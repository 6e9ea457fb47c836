// qorvan.hi as the high-score screen finds it and as it leaves it: odd
// files, saves that cannot complete, and what else the folder may hold under
// that name or the names a save once used: links, modes, hard links, pipes
// and devices.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gfx/font.h"
#include "screens/hiscore.h"
#include "support/harness.h"
#include "support/hitable.h"
#include "support/process.h"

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

// `at` may not exceed the size. A record takes 12 bytes, so from(mine(), 24) drops the first two.
Bytes from(const Bytes& b, std::size_t at) {
  return Bytes(b.begin() + static_cast<long>(at), b.end());
}

Bytes defrecord(int k) {
  const qvtest::Entry e = defaults()[static_cast<std::size_t>(k)];
  return record(e.name, e.score);
}

// A table of ten distinct records, none of them default.
Bytes mine() {
  // Scores run from 5000 down to 4910 in steps of 10. The scores entered below, 6000 and 9000,
  // beat them all and are not in this table, so finding one afterwards proves a save.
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
  // The names are read back from video memory: table row k is text row k + 5, ten characters from
  // column 5. They keep their padding, so compare them with padded text.
  if (names)
    for (int k = 0; k < 10; ++k) names->push_back(textat(pc.vram(), 5, k + 5, 10));
  return status;
}

// `file` is what the folder holds beforehand and `written` what it must hold once the screen has
// been left: a full table is put back even when no score is entered.
struct Odd {
  const char* what;
  Bytes file;
  Bytes written;
  std::vector<std::string> shown;  // names on rows 0..2
};

// GoogleTest finds this by argument-dependent lookup and prints the label instead of the struct's
// raw bytes.
void PrintTo(const Odd& o, std::ostream* os) {
  *os << o.what;
}

class HiscoreFileCases : public testing::TestWithParam<Odd> {};

TEST_P(HiscoreFileCases, ReadsOnlyWhatItHolds) {
  const Odd& o = GetParam();
  qvtest::Scratch dir(false);
  dir.write("qorvan.hi", o.file);
  std::vector<std::string> names;
  // A score of 0 enters nothing here, so a change in the file comes from reading the table and
  // writing it back.
  EXPECT_EQ(showtable(0, "0.5 press space", &names), 0);
  EXPECT_EQ(dir.read("qorvan.hi"), o.written);
  for (std::size_t k = 0; k < o.shown.size(); ++k) EXPECT_EQ(names[k], o.shown[k]) << k;
}

// 36 bytes of whole records and 5 of a fourth. The broken record is dropped, not half used, and
// places 3 to 9 come from the defaults.
const Bytes shortfile =
    cat({record("Ann", 3000), record("Ben", 2500), record("Cy", 2000), Bytes{'D', 'o', 'n', 0, 0}});

// Oversized loses the 80 bytes after the 120-byte table. A ten-letter name is cut to nine to make
// room for its closing zero, and what follows a zero is cleared; the explicit length 9 keeps the
// zero and the tail in the Bob string. The scores 900, 800, 4980 stay in that order: reading does
// not sort.
INSTANTIATE_TEST_SUITE_P(
    Files, HiscoreFileCases,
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
  return qvproc::inchild([&] {
           // By default this signal kills a process that writes past its limit; ignored, it lets
           // the write fail with an error instead. The child keeps both this setting and the limit
           // away from the other tests.
           std::signal(SIGXFSZ, SIG_IGN);
           const rlimit rl{limit, limit};
           if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return 99;
           return showtable(9000, "0.5 type NEW\n0.8 press enter\n1.0 press space");
         })
      .status;
}

TEST(HiscoreFile, FailedWriteKeepsOldTable) {
  qvtest::Scratch dir(false);
  dir.write("qorvan.hi", mine());
  // 100 bytes is less than the 120 of a table, so the new one cannot be written whole. A lost save
  // must not change the exit status.
  EXPECT_EQ(limited(100), 0);
  EXPECT_EQ(dir.read("qorvan.hi"), mine());
  EXPECT_TRUE(qvtest::temps(dir.path).empty());
}

TEST(HiscoreFile, FailedFirstWriteCreatesNothing) {
  qvtest::Scratch dir(false);
  // With no table to begin with, a failed save may leave neither an empty file nor a temporary
  // one.
  EXPECT_EQ(limited(0), 0);
  EXPECT_FALSE(fs::exists(dir.file("qorvan.hi")));
  EXPECT_TRUE(qvtest::temps(dir.path).empty());
}

TEST(HiscoreFile, TableThatIsADirectory) {
  qvtest::Scratch dir(false);
  fs::create_directory(dir.file("qorvan.hi"));
  std::vector<std::string> names;
  EXPECT_EQ(showtable(0, "0.5 press space", &names), 0);
  EXPECT_EQ(names[0], padded(qv::defnames[0]));
  EXPECT_TRUE(fs::is_directory(dir.file("qorvan.hi")));
  EXPECT_TRUE(qvtest::temps(dir.path).empty());
}

// ---- what the folder holds

struct Hostile {
  const char* what;
  std::function<void(const qvtest::Scratch&)> plant;
  std::function<void(const qvtest::Scratch&)> check;
  bool saved;                             // else: the old file stays and stderr says why
  bool player = false;                    // run as a player who cannot write the folder
  std::vector<std::string> planted = {};  // names beginning "qorvan.hi." put there
};

// The score of the visits below.
constexpr std::uint16_t kNew = 6000;

struct stat lstatof(const std::string& path) {
  // lstat looks at a link itself, not at its target. The braces zero the result, so a failed call
  // gives mode 0 and inode 0.
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

// Where the link `path` leads; empty when it is no link.
std::string linkto(const std::string& path) {
  std::error_code ec;
  return fs::read_symlink(path, ec).string();
}

// The screen with a score that earns a place, a name typed and both
// prompts answered. Its status.
int visit() {
  return showtable(kNew, "0.1 type Na\n0.4 press enter\n0.6 press enter\n");
}

TEST(HiscoreFile, LinksModesPipesAndDevices) {
  const std::vector<Hostile> cases = {
      {"a planted temporary link is never followed",
       [](const qvtest::Scratch& d) {
         d.write("qorvan.hi", mine());
         d.write("victim", {'k', 'e', 'e', 'p'});
         // A save that opened this fixed name for writing would go through the link and overwrite
         // victim.
         fs::create_symlink(d.file("victim"), d.file("qorvan.hi.tmp"));
       },
       [](const qvtest::Scratch& d) {
         EXPECT_EQ(qvtest::slurp(d.file("victim")), "keep");
         EXPECT_TRUE(fs::is_symlink(d.file("qorvan.hi.tmp")));
         EXPECT_TRUE(qvtest::holds(d.read("qorvan.hi"), kNew));
       },
       true,
       false,
       {"qorvan.hi.tmp"}},
      {"a stale temporary folder is left alone",
       [](const qvtest::Scratch& d) {
         d.write("qorvan.hi", mine());
         fs::create_directory(d.file("qorvan.hi.tmp"));
       },
       [](const qvtest::Scratch& d) {
         EXPECT_TRUE(fs::is_directory(d.file("qorvan.hi.tmp")));
         EXPECT_TRUE(qvtest::holds(d.read("qorvan.hi"), kNew));
       },
       true,
       false,
       {"qorvan.hi.tmp"}},
      {"a linked table updates the file it leads to, in its own folder",
       [](const qvtest::Scratch& d) {
         fs::create_directory(d.file("shared"));
         d.write("shared/real.hi", mine());
         // Both links must survive, so the save has to follow the chain to its end and update
         // real.hi there instead of putting a new file in place of qorvan.hi.
         fs::create_symlink(d.file("shared/real.hi"), d.file("hop"));  // absolute
         fs::create_symlink("hop", d.file("qorvan.hi"));               // relative
       },
       [](const qvtest::Scratch& d) {
         EXPECT_EQ(linkto(d.file("qorvan.hi")), "hop");
         EXPECT_TRUE(fs::is_symlink(d.file("hop")));
         EXPECT_TRUE(qvtest::holds(d.read("shared/real.hi"), kNew));
         EXPECT_TRUE(qvtest::temps(d.file("shared")).empty());
       },
       true},
      {"a read-only table stays as it is",
       [](const qvtest::Scratch& d) {
         d.write("qorvan.hi", mine());
         // Root may write a 0444 file all the same, and this case does not change user. Under root
         // the save must therefore go by the mode bits, not by whether opening fails.
         chmod(d.file("qorvan.hi").c_str(), 0444);
       },
       [](const qvtest::Scratch& d) {
         EXPECT_EQ(d.read("qorvan.hi"), mine());
         EXPECT_EQ(lstatof(d.file("qorvan.hi")).st_mode & 07777, 0444u);
       },
       false},
      {"a private table stays private",
       [](const qvtest::Scratch& d) {
         d.write("qorvan.hi", mine());
         // A newly made file gets its mode from its creator and the umask, so a save that replaces
         // the table has to carry the old mode over.
         chmod(d.file("qorvan.hi").c_str(), 0600);
       },
       [](const qvtest::Scratch& d) {
         EXPECT_EQ(lstatof(d.file("qorvan.hi")).st_mode & 07777, 0600u);
         EXPECT_TRUE(qvtest::holds(d.read("qorvan.hi"), kNew));
       },
       true},
      {"a group's table stays the group's to write",
       [](const qvtest::Scratch& d) {
         d.write("qorvan.hi", mine());
         chmod(d.file("qorvan.hi").c_str(), 0664);
       },
       [](const qvtest::Scratch& d) {
         EXPECT_EQ(lstatof(d.file("qorvan.hi")).st_mode & 07777, 0664u);
         EXPECT_TRUE(qvtest::holds(d.read("qorvan.hi"), kNew));
       },
       true},
      {"a hard-linked table keeps both names",
       [](const qvtest::Scratch& d) {
         d.write("qorvan.hi", mine());
         // Renaming a new file over qorvan.hi would leave other.hi with the old table, so this one
         // has to be written in place.
         fs::create_hard_link(d.file("qorvan.hi"), d.file("other.hi"));
       },
       [](const qvtest::Scratch& d) {
         EXPECT_EQ(lstatof(d.file("qorvan.hi")).st_ino, lstatof(d.file("other.hi")).st_ino);
         EXPECT_TRUE(qvtest::holds(d.read("other.hi"), kNew));
       },
       true},
      {"a table in a folder the player cannot write is rewritten in place",
       [](const qvtest::Scratch& d) {
         d.write("qorvan.hi", mine());
         chmod(d.file("qorvan.hi").c_str(), 0666);
         chmod(d.path.c_str(), 0755);
       },
       [](const qvtest::Scratch& d) {
         EXPECT_TRUE(qvtest::holds(d.read("qorvan.hi"), kNew));
         EXPECT_EQ(d.read("qorvan.hi").size(), 120u);
       },
       true, true},
      {"a pipe is neither waited on nor replaced",
       [](const qvtest::Scratch& d) { mkfifo(d.file("qorvan.hi").c_str(), 0644); },
       [](const qvtest::Scratch& d) { EXPECT_TRUE(fs::is_fifo(d.file("qorvan.hi"))); }, false},
      {"a link to a device leaves the device alone",
       [](const qvtest::Scratch& d) { fs::create_symlink("/dev/null", d.file("qorvan.hi")); },
       [](const qvtest::Scratch& d) {
         EXPECT_EQ(linkto(d.file("qorvan.hi")), "/dev/null");
         EXPECT_TRUE(fs::is_character_file("/dev/null"));
       },
       false},
  };
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.what);
    qvtest::Scratch dir(false);
    c.plant(dir);
    const bool root = geteuid() == 0;
    // Folder modes do not bind root. An ordinary user loses write permission here; under root the
    // child becomes another user instead, to whom the planted 0755 gives no write access.
    if (c.player && !root) chmod(dir.path.c_str(), 0555);
    const qvproc::Child r = qvproc::inchild([&] {
      // The group goes first: after setuid the process no longer has the right to change it.
      if (c.player && root && (setgid(65534) != 0 || setuid(65534) != 0)) return 77;
      return visit();
    });
    chmod(dir.path.c_str(), 0700);
    ASSERT_NE(r.status, 77) << "cannot become another user";
    // This matters for the pipe: a plain open for reading would block until a writer came.
    EXPECT_EQ(r.status, 0) << "-1: it hung or crashed";
    if (c.saved) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find("quorvane: qorvan.hi not saved: "), std::string::npos) << r.err;
    }
    c.check(dir);
    // What was planted must be all that is left: a temporary file the save forgot makes the lists
    // differ.
    EXPECT_EQ(qvtest::temps(dir.path), c.planted);
  }
}

}  // namespace
