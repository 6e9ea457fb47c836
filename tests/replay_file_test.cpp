// The replay file: its times, header, scores and options, and how it is written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/options.h"
#include "core/outputs.h"
#include "core/replay.h"
#include "headless/headless.h"
#include "machine.h"
#include "support/harness.h"
#include "support/process.h"

namespace {

// The times sit at the edges of the format: 1 needs leading zeros in its fraction, 999999 is all
// fraction and 1000000 has none. The last is a year and 999999 microseconds, 31536000999999 in
// all, so both conversions must keep fourteen digits.
TEST(ReplayFile, TimesReadBackToTheMicrosecond) {
  for (std::uint64_t us : {0ull, 1ull, 999999ull, 1000000ull, 4500001ull, 123456789ull,
                           86400000001ull, 3600ull * 24 * 365 * 1000000 + 999999}) {
    const std::string text = host::script_seconds(us);
    EXPECT_EQ(host::parse_seconds(text), us) << text;
  }
  // Every microsecond of one stretch, where rounding would show.
  for (std::uint64_t us = 7000000; us < 7020000; ++us)
    ASSERT_EQ(host::parse_seconds(host::script_seconds(us)), us) << us;
}

// One recording goes through three readers: the header parser, the score reader and the script
// loader of the headless host. Each must find its own part and tolerate the rest of the text.
TEST(ReplayFile, RecordingIsAScriptThatGivesTheSameKeys) {
  host::Options o;
  o.no_sound = true;
  o.memory_kb = 320;
  // These need quoting or escaping to survive: a space would split an argument, an empty one would
  // vanish, and a raw newline would break a header read line by line.
  o.game_args = {"/v", "two words", "", "quote\" back\\ new\nline"};
  host::Recorder rec(host::replay_header(o));
  rec.key(1, 0x02);
  // The character is optional and reads back as 0 when left out. Two keys share the time 5020000
  // so that the order within one microsecond is tested too.
  rec.key(5020000, 0x1E, 'a');
  rec.key(5020000, 0xE0);
  rec.key(5020001, 0x4D);
  rec.campaign_over(8);
  // 65535 is the largest score that fits in sixteen bits.
  rec.campaign_over(65535);
  const std::string text = rec.text();
  // The newlines at both ends make this match a whole line, so an extra option such as one for the
  // VGA would fail it.
  EXPECT_NE(text.find("\n# options --no-sound --memory 320\n"), std::string::npos) << text;
  // A run that found no sound device is one without a sound card.
  host::Recorder silent(host::replay_header(host::Options{}));
  EXPECT_NE(silent.text().find("\n# options\n"), std::string::npos);
  // The header was built before this call, yet text() must show the change: the recorder has to be
  // able to alter the options line late.
  silent.set_no_sound();
  EXPECT_NE(silent.text().find("\n# options --no-sound\n"), std::string::npos);
  // The two scores are in the text as well but do not count as keys.
  EXPECT_EQ(rec.keys(), 4u);

  std::string error;
  const auto h = host::read_replay_header(text, error);
  ASSERT_TRUE(h) << error;
  EXPECT_EQ(h->version, host::program_version());
  EXPECT_EQ(h->game_args, o.game_args);
  EXPECT_TRUE(h->no_sound);
  EXPECT_FALSE(h->no_vga);
  EXPECT_EQ(h->memory_kb, std::optional<std::size_t>(320));
  EXPECT_EQ(host::replay_scores(text), (std::vector<unsigned>{8, 65535}));

  // The headless host reads it as a script: the same codes, times and characters.
  host::HeadlessHost hh;
  // The whole recording is loaded, header and scores included, so the script reader has to pass
  // over those lines without an error.
  ASSERT_TRUE(hh.load_script_text(text, error)) << error;
  struct Want {
    std::uint64_t t;
    std::uint8_t scan, ch;
  };
  for (const Want& w : {Want{1, 0x02, 0}, Want{5020000, 0x1E, 'a'}, Want{5020000, 0xE0, 0},
                        Want{5020001, 0x4D, 0}}) {
    // take_key removes the key it returns, so next_key_time has to be asked first. With 5020000
    // listed twice, the second round sees the same time again with scan code E0.
    emu::KeyEvent ev;
    ASSERT_EQ(hh.next_key_time(), w.t);
    ASSERT_TRUE(hh.take_key(w.t, ev));
    EXPECT_EQ(ev.scan, w.scan);
    EXPECT_EQ(ev.ch, w.ch);
  }
  // With four keys taken the queue must be empty; a header or score line misread as a key would
  // show up here.
  EXPECT_EQ(hh.next_key_time(), emu::kNever);
}

TEST(ReplayFile, BadHeadersAndScanCodesAreRefused) {
  // The smallest header accepted, with the game and options lines present but empty. The bad ones
  // below are mostly this text with one thing wrong.
  const std::string ok = "# quorvane replay\n# version 1.0\n# game\n# options\n";
  std::string error;
  EXPECT_TRUE(host::read_replay_header(ok, error)) << error;
  // In order: no text, a script without a header, no version, no game line, an open quote, an
  // unknown escape, an unknown option, --memory without a number, --memory too large, and no
  // options line.
  for (const char* bad : {"", "1 scan 02\n", "# quorvane replay\n# game\n# options\n",
                          "# quorvane replay\n# version 1.0\n# options\n",
                          "# quorvane replay\n# version 1.0\n# game \"open\n# options\n",
                          "# quorvane replay\n# version 1.0\n# game \"\\q\"\n# options\n",
                          "# quorvane replay\n# version 1.0\n# game\n# options --fast\n",
                          "# quorvane replay\n# version 1.0\n# game\n# options --memory\n",
                          "# quorvane replay\n# version 1.0\n# game\n# options --memory 2048\n",
                          "# quorvane replay\n# version 1.0\n# game\n"}) {
    // Cleared on each round, or a message left by the previous text would satisfy the check that
    // this one was explained.
    error.clear();
    EXPECT_FALSE(host::read_replay_header(bad, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
  // Malformed forms of a code with a character: either half missing, three digits, a digit that is
  // not hexadecimal, a sign, a doubled equals sign. The last, 100, is one more than a byte holds
  // (FF).
  for (const char* line : {"1 scan 1E=", "1 scan =61", "1 scan 1E=611", "1 scan 1E=6G", "1 scan +1",
                           "1 scan 1E==61", "1 scan 100"}) {
    host::HeadlessHost hh;
    EXPECT_FALSE(hh.load_script_text(line, error)) << line;
  }
}

// The table's bytes: every value a byte can take, so that hex shows them all.
std::string every_byte(std::size_t n) {
  std::string b;
  for (std::size_t i = 0; i < n; ++i) b += static_cast<char>((i * 37 + 250) & 0xFF);
  return b;
}

TEST(ReplayFile, TableLineCarriesTheStartingTableAndBadOnesAreRefused) {
  struct Case {
    const char* name;
    host::StartTable table;
    std::size_t hex;  // digits on the line
  };
  const Case cases[] = {
      {"no file", {false, ""}, 0},
      {"an empty file", {true, ""}, 0},
      {"one record", {true, every_byte(12)}, 24},
      {"the whole table", {true, every_byte(120)}, 240},
      {"ten zero records", {true, std::string(120, '\0')}, 240},
  };
  for (const Case& c : cases) {
    host::ReplayHeader header = host::replay_header(host::Options{});
    header.table = c.table;
    host::Recorder rec(header);
    rec.key(5000000, 0x04);
    const std::string text = rec.text();
    std::string error;
    const auto h = host::read_replay_header(text, error);
    ASSERT_TRUE(h) << c.name << ": " << error;
    EXPECT_EQ(h->table, std::optional<host::StartTable>(c.table)) << c.name;
    // Right after the options, before the keys.
    const std::string line = host::table_line(c.table);
    EXPECT_NE(text.find("\n# options\n" + line + "\n5.000000 scan 04\n"), std::string::npos)
        << text;
    EXPECT_EQ(line.size(), c.table.exists ? 7 + (c.hex ? 1 + c.hex : 0) : 12) << line;
    // Still a script: the same one key.
    host::HeadlessHost hh;
    ASSERT_TRUE(hh.load_script_text(text, error)) << error;
    EXPECT_EQ(hh.next_key_time(), 5000000u) << c.name;
  }
  EXPECT_EQ(host::table_line({true, std::string("\x00\x7f\x80\xff", 4)}), "# table 007f80ff");
  EXPECT_EQ(host::table_line({}), "# table none");

  const std::string head = "# quorvane replay\n# version 1.0\n# game\n# options\n";
  std::string error;
  // A replay written before the line: no table of its own.
  const auto old = host::read_replay_header(head + "5 press 3\n", error);
  ASSERT_TRUE(old) << error;
  EXPECT_FALSE(old->table);
  const auto crlf = host::read_replay_header(head + "# table 00ff\r\n", error);
  ASSERT_TRUE(crlf) << error;
  EXPECT_EQ(crlf->table, std::optional<host::StartTable>({true, std::string("\x00\xff", 2)}));
  for (const std::string& bad : std::vector<std::string>{
           "# table 0", "# table ", "# table 0g", "# table 00FF", "# table none ",
           "# table none 00", "# table  00", "# tablenone", "# table 00 ff", "# table -1",
           "# table " + std::string(242, 'a')}) {
    error.clear();
    EXPECT_FALSE(host::read_replay_header(head + bad + "\n5 press 3\n", error)) << bad;
    EXPECT_NE(error.find("table"), std::string::npos) << bad << ": " << error;
  }
}

// The table a replay plays against, as the DOS layer's files see it.
TEST(ReplayFile, ReplayedTableStaysInMemoryAndTheWatchersFileIsLeftAlone) {
  const std::string mine = every_byte(120), watchers(120, 'w');
  const std::string head = "# quorvane replay\n# version 1.0\n# game\n# options\n";
  struct Case {
    const char* name;
    std::string replay;
    bool watcher_has_file;
    std::optional<std::string> seen;  // what the program reads first
  };
  const Case cases[] = {
      {"its own table", head + host::table_line({true, mine}) + "\n", true, mine},
      {"no file when it started", head + "# table none\n", true, std::nullopt},
      {"a replay without the line", head, true, watchers},
      {"without the line, no file", head, false, std::nullopt},
  };
  for (const Case& c : cases) {
    qvtest::Scratch dir(false);
    if (c.watcher_has_file) dir.write("qorvan.hi", {watchers.begin(), watchers.end()});
    host::HeadlessHost h;
    host::play_replay_table(h.door(), c.replay + "5 press 3\n");
    emu::Host& pc = h;
    std::string bytes;
    EXPECT_EQ(pc.read_file("qorvan.hi", 1u << 20, bytes), c.seen.has_value()) << c.name;
    if (c.seen) {
      EXPECT_EQ(bytes, *c.seen) << c.name;
    }
    // A save changes what the program reads next, and nothing on disk.
    ASSERT_TRUE(pc.replace_file("qorvan.hi", [](std::string& b) { b = "saved"; })) << c.name;
    ASSERT_TRUE(pc.read_file("qorvan.hi", 1u << 20, bytes)) << c.name;
    EXPECT_EQ(bytes, "saved") << c.name;
    const auto left = dir.read("qorvan.hi");
    EXPECT_EQ(std::string(left.begin(), left.end()), c.watcher_has_file ? watchers : "") << c.name;
    struct stat st {};
    EXPECT_EQ(::lstat(dir.file("qorvan.hi").c_str(), &st) == 0, c.watcher_has_file) << c.name;
    // Other files are the folder's as ever.
    ASSERT_TRUE(pc.replace_file("other.dat", [](std::string& b) { b = "x"; })) << c.name;
    EXPECT_EQ(dir.read("other.dat").size(), 1u) << c.name;
  }
}

// What the command line leaves unsaid is filled in from the header; what it does say must agree
// with the header, or the replay is refused.
TEST(ReplayFile, HeaderOptionsAreTakenAndContradictionsRefused) {
  host::ReplayHeader h;
  h.no_sound = true;
  h.memory_kb = 320;
  h.game_args = {"/v"};
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*given)(host::Options&);
    bool ok;
  };
  // Each case changes fresh options before the header is applied. The arguments /v and /V count as
  // different, so the comparison keeps case.
  const Case cases[] = {
      {"nothing given", [](host::Options&) {}, true},
      {"the same given", [](host::Options& o) { o.no_sound = true, o.memory_kb = 320; }, true},
      {"the same argument", [](host::Options& o) { o.game_args = {"/v"}; }, true},
      {"another argument", [](host::Options& o) { o.game_args = {"/V"}; }, false},
      {"no vga", [](host::Options& o) { o.no_vga = true; }, false},
      {"other memory", [](host::Options& o) { o.memory_kb = 512; }, false},
  };
  for (const Case& c : cases) {
    host::Options o;
    c.given(o);
    std::string error;
    EXPECT_EQ(host::apply_replay_header(h, o, error), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_NE(error.find("recorded"), std::string::npos) << c.name;
      // After a refusal the test looks at the message alone; the contents of the options are not
      // checked.
      continue;
    }
    EXPECT_TRUE(o.no_sound) << c.name;
    EXPECT_EQ(o.memory_kb, std::optional<std::size_t>(320)) << c.name;
    EXPECT_EQ(o.game_args, h.game_args) << c.name;
  }
  // Sound off on the command line for a replay recorded with sound; the
  // PC's own memory given by number for a replay that left it unsaid.
  host::Options o;
  // The rule holds in this direction too: a header without no_sound means the run had sound, so
  // asking for silence contradicts it.
  o.no_sound = true;
  std::string error;
  EXPECT_FALSE(host::apply_replay_header(host::ReplayHeader{}, o, error));
  o = host::Options{};
  // An unset size in the header stands for the default, so naming that default agrees with it,
  // while 100 does not.
  o.memory_kb = emu::Settings{}.memory_kb;
  EXPECT_TRUE(host::apply_replay_header(host::ReplayHeader{}, o, error)) << error;
  o.memory_kb = 100;
  EXPECT_FALSE(host::apply_replay_header(host::ReplayHeader{}, o, error));
}

TEST(ReplayFile, NewFilesNeverReplaceAFileOrFollowALink) {
  qvtest::Scratch dir(false);
  std::string error;
  bool exists = false;
  ASSERT_TRUE(host::write_new_file(dir.file("a.replay"), "one\n", error, &exists)) << error;
  EXPECT_FALSE(exists);
  EXPECT_FALSE(host::write_new_file(dir.file("a.replay"), "two\n", error, &exists));
  EXPECT_TRUE(exists);
  EXPECT_EQ(dir.read("a.replay"), (std::vector<std::uint8_t>{'o', 'n', 'e', '\n'}));
  // A dangling link is a taken name: nothing is created where it points.
  ASSERT_EQ(::symlink(dir.file("target").c_str(), dir.file("b.replay").c_str()), 0);
  EXPECT_FALSE(host::write_new_file(dir.file("b.replay"), "x\n", error, &exists));
  EXPECT_TRUE(exists);
  struct stat st {};
  EXPECT_NE(::lstat(dir.file("target").c_str(), &st), 0);
  // --record's file, by contrast, is the user's to replace.
  host::OutputFile record;
  ASSERT_TRUE(record.open(dir.file("a.replay"), error)) << error;
  record.write("three\n");
  EXPECT_TRUE(record.commit(error)) << error;
  EXPECT_EQ(dir.read("a.replay").size(), 6u);
  EXPECT_FALSE(record.open(dir.file("none/c.replay"), error));
  EXPECT_NE(error.find("none/c.replay"), std::string::npos);
}

// The program's own handling of the options, as a user meets it.
int run(const std::vector<std::string>& args, const qvtest::Scratch& dir) {
  std::vector<std::string> argv = {qvtest::built("quorvane")};
  argv.insert(argv.end(), args.begin(), args.end());
  return qvproc::run(argv, dir.file("out.txt"), dir.file("err.txt"));
}

TEST(ReplayFile, ProgramRecordsAndRefusesWhatContradictsTheReplay) {
  qvtest::Scratch dir;
  std::ofstream(dir.file("keys.txt")) << "5 press 3\n";
  ASSERT_EQ(run({"--headless", "--no-sound", "--script", dir.file("keys.txt"), "--record",
                 dir.file("r.replay"), "--", "/v"},
                dir),
            0);
  const std::string r = qvtest::slurp(dir.file("r.replay"));
  // No table in the folder when it started.
  EXPECT_NE(r.find("\n# game /v\n# options --no-sound\n# table none\n5.000000 scan 04\n"
                   "5.020000 scan 84\n"),
            std::string::npos)
      << r;
  // Replayed with the header's options (no sound: "Not found").
  EXPECT_EQ(run({"--headless", "--replay", dir.file("r.replay")}, dir), 0);
  EXPECT_NE(qvtest::slurp(dir.file("out.txt")).find("Not found"), std::string::npos)
      << qvtest::slurp(dir.file("out.txt"));
  std::ofstream(dir.file("badtable.replay"))
      << "# quorvane replay\n# version 1.0\n# game\n# options\n# table 00zz\n5 press 3\n";
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const std::vector<Case> refused = {
      {{"--headless", "--replay", dir.file("r.replay"), "--memory", "100"}, "--memory 640"},
      {{"--headless", "--replay", dir.file("r.replay"), "--", "/x"}, "game arguments /v"},
      {{"--headless", "--replay", dir.file("r.replay"), "--script", dir.file("keys.txt")},
       "no --script"},
      {{"--headless", "--replay", dir.file("keys.txt")}, "not a replay"},
      {{"--headless", "--replay", dir.file("none.replay")}, "cannot read"},
      {{"--headless", "--replay", dir.file("badtable.replay")}, "bad table line"},
      {{"--headless", "--script", dir.file("keys.txt"), "--record", dir.file("no/r.replay")},
       "cannot write"},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(run(c.args, dir), 2) << c.says;
    EXPECT_NE(qvtest::slurp(dir.file("err.txt")).find(c.says), std::string::npos)
        << qvtest::slurp(dir.file("err.txt"));
  }
}

}  // namespace
