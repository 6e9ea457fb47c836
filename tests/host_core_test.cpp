// The core every host shares: the PC its options make, held keys counted by
// source, and the one way a host reports.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/held_keys.h"
#include "core/keys.h"
#include "core/options.h"
#include "core/pc_settings.h"
#include "core/report.h"

namespace {

// Checks how options become PC settings, how keys held by several sources are counted, and how
// messages reach stderr. The option tests share one helper, which puts a program name ahead of the
// arguments and, if parsing fails, records the failure and returns default settings. The key tests
// log each batch of codes as text and compare the whole log, so a missing, extra or misplaced
// batch fails.
emu::Settings settings_of(std::vector<const char*> args) {
  args.insert(args.begin(), "quorvane");
  std::string error;
  const auto o =
      host::parse_options(static_cast<int>(args.size()), const_cast<char**>(args.data()), error);
  EXPECT_TRUE(o) << error;
  return o ? host::pc_settings(*o) : emu::Settings{};
}

TEST(HostCore, OptionsLeaveThePcItsOwnDefaults) {
  const emu::Settings pc;
  const emu::Settings s = settings_of({});
  EXPECT_EQ(s.vga, pc.vga);
  EXPECT_EQ(s.memory_kb, pc.memory_kb);
  EXPECT_EQ(s.opl, pc.opl);
  EXPECT_EQ(s.stdout_console, pc.stdout_console);
  EXPECT_EQ(s.spin_waits, pc.spin_waits);
  // The help text states the same default.
  const std::string help = host::usage();
  const std::string stated = "(default " + std::to_string(pc.memory_kb) + ")";
  EXPECT_NE(help.find(stated, help.find("--memory")), std::string::npos) << help;
}

TEST(HostCore, EachMachineOptionReachesThePc) {
  EXPECT_FALSE(settings_of({"--no-vga"}).vga);
  EXPECT_EQ(settings_of({"--memory", "0"}).memory_kb, 0u);
  EXPECT_EQ(settings_of({"--memory", "1024"}).memory_kb, 1024u);
  EXPECT_FALSE(settings_of({"--no-sound"}).opl);
  EXPECT_TRUE(settings_of({"--spin-waits"}).spin_waits);
  const emu::Settings all =
      settings_of({"--headless", "--no-vga", "--memory", "300", "--no-sound", "--", "/v"});
  EXPECT_FALSE(all.vga);
  EXPECT_EQ(all.memory_kb, 300u);
  EXPECT_FALSE(all.opl);
}

// Every code sent, a make's character after it as "=c".
struct Sent {
  std::vector<std::string> log;
  // The callback holds this object's address, so a copy of Sent would still write to the first
  // one's log.
  host::HeldKeys keys{[this](const std::vector<std::uint8_t>& codes, std::uint8_t ch) {
    std::string s;
    for (std::uint8_t c : codes) s += (s.empty() ? "" : " ") + std::to_string(c);
    if (ch) s += std::string("=") + static_cast<char>(ch);
    log.push_back(s);
  }};
};

TEST(HostCore, AKeyHeldByTwoSourcesIsMadeOnceAndBrokenByTheLast) {
  Sent s;
  const int right = host::kExt | 0x4D;
  s.keys.press(right, 0);   // the arrow key
  s.keys.press(right, 0);   // the d-pad
  s.keys.repeat(right, 0);  // typematic
  s.keys.release(right);
  EXPECT_EQ(s.log, (std::vector<std::string>{"224 77", "224 77"}));
  s.keys.release(right);
  s.keys.release(right);  // nothing left to let go
  s.keys.repeat(right, 0);
  EXPECT_EQ(s.log, (std::vector<std::string>{"224 77", "224 77", "224 205"}));
}

TEST(HostCore, PauseIsSentEveryTimeAndNeverHeld) {
  Sent s;
  s.keys.press(host::kPauseKey, 0);
  s.keys.press(host::kPauseKey, 0);
  s.keys.release(host::kPauseKey);
  s.keys.release_all();
  EXPECT_EQ(s.log, (std::vector<std::string>{"225 29 69 225 157 197", "225 29 69 225 157 197"}));
}

TEST(HostCore, LettingAllGoBreaksEachHeldKeyOnce) {
  Sent s;
  s.keys.press(0x1E, 'a');
  s.keys.press(0x1D, 0);
  s.keys.press(0x1D, 0);
  s.keys.release_all();
  s.keys.release(0x1D);
  s.keys.release_all();
  EXPECT_EQ(s.log, (std::vector<std::string>{"30=a", "29", "157", "158"}));
}

TEST(HostCore, OneLineAfterTheProgramsName) {
  testing::internal::CaptureStderr();
  host::report("saved %s", "quorvane-000.png");
  host::report("no display to open a window on; try --headless");
  const std::string long_text(5000, 'x');
  host::report("%s", long_text.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quorvane: saved quorvane-000.png\n"
            "quorvane: no display to open a window on; try --headless\n"
            "quorvane: " +
                long_text + "\n");
}

// What is echoed of a file, an argument or a path reaches the terminal
// with its control characters escaped, and everything else as it stands.
TEST(HostCore, ReportControlCharactersAreEscaped) {
  const struct {
    std::string raw, shown;
  } cases[] = {
      {"plain: a-z 0-9 ~", "plain: a-z 0-9 ~"},
      {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
      {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7f"},
      {"tab\tcr\rlf\n", "tab\\tcr\\rlf\\n"},
      {"csi \xc2\x9b"
       "2J nel \xc2\x85",
       "csi \\u009b2J nel \\u0085"},  // C1 as UTF-8
      {"lone \x9b, cut \xc3, overlong \xc0\xaf", "lone \\x9b, cut \\xc3, overlong \\xc0\\xaf"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xae \xc2\xa0",
       "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xae \xc2\xa0"},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::printable(c.raw), c.shown) << c.shown;
    testing::internal::CaptureStderr();
    host::report("file %s", c.raw.c_str());
    const std::string said = testing::internal::GetCapturedStderr();
    // A NUL ends the %s argument; the rest is what printable() shows.
    EXPECT_EQ(said, "quorvane: file " + host::printable(c.raw.c_str()) + "\n");
  }
  EXPECT_EQ(host::printable("two\nlines\x1b\n", true), "two\nlines\\x1b\n");
}

}  // namespace
