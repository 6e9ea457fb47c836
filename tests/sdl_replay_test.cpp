// The desktop's side of replays, without a window: the replay's keys in place
// of the user's, every key taken kept at the time the PC took it, F10's file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/replay.h"
#include "desktop/bridge.h"
#include "desktop/replay.h"
#include "support/harness.h"

namespace {

// Drives the replay object and the PC's key bridge directly, passing machine times in
// microseconds. Keys reach the bridge from replay text or from pushed scan codes, take_key hands
// them out, and the recorder's text shows what was kept and when. The later tests cover saving
// that text to files and refusing bad input.
const char* kReplay =
    "# quorvane replay\n# version 1.0\n# game\n# options\n"
    "5.000000 scan 02\n5.020000 scan 82\n6.500000 scan 1E=61\n";

TEST(SdlReplay, ReplayKeysAreThePcsAndTheUsersGoNowhere) {
  host::Options o;
  host::Recorder rec(host::replay_header(o));
  host::DesktopReplay replay;
  std::string error;
  ASSERT_TRUE(replay.open(o, kReplay, &rec, error)) << error;
  EXPECT_TRUE(replay.replaying());
  host::PcBridge pc;
  pc.set_replay(&replay);
  pc.push_codes({0x1D}, 0);  // the user's Ctrl
  emu::KeyEvent ev;
  // 5.000000 seconds in the script is 5000000 here; one microsecond earlier nothing is due.
  EXPECT_EQ(pc.next_key_time(), 5000000u);
  EXPECT_FALSE(pc.take_key(4999999, ev));
  ASSERT_TRUE(pc.take_key(5000000, ev));
  EXPECT_EQ(ev.scan, 0x02);
  ASSERT_TRUE(pc.take_key(6600000, ev));  // due earlier, taken now
  EXPECT_EQ(ev.scan, 0x82);
  ASSERT_TRUE(pc.take_key(6600000, ev));
  EXPECT_EQ(ev.scan, 0x1E);
  // The character follows the equals sign in hex: 1E=61 gives 0x61, 'a'.
  EXPECT_EQ(ev.ch, 'a');
  EXPECT_FALSE(pc.take_key(99000000, ev));
  EXPECT_EQ(pc.next_key_time(), emu::kNever);
  // Kept at the times the PC took them.
  const std::string text = rec.text();
  // The second and third keys were due at 5.02 and 6.5 but taken at 6600000, so both lines read
  // 6.600000.
  EXPECT_NE(text.find("\n5.000000 scan 02\n6.600000 scan 82\n6.600000 scan 1E=61\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(rec.keys(), 3u);
}

TEST(SdlReplay, UsersKeysAreKeptAtTheTimeThePcTookThem) {
  host::Options o;
  host::Recorder rec(host::replay_header(o));
  host::DesktopReplay replay;
  std::string error;
  ASSERT_TRUE(replay.open(o, "", &rec, error)) << error;
  EXPECT_FALSE(replay.replaying());
  host::PcBridge pc;
  pc.set_replay(&replay);
  pc.push_codes({0xE0, 0x4D}, 0);
  emu::KeyEvent ev;
  // Past the present, so the codes just pushed are already due.
  const std::uint64_t later = pc.now_us() + 123456;
  ASSERT_TRUE(pc.take_key(later, ev));
  ASSERT_TRUE(pc.take_key(later + 1, ev));
  EXPECT_EQ(ev.scan, 0x4D);
  const std::string text = rec.text();
  // The E0 prefix is a key of its own: two takes, two lines, one microsecond apart.
  EXPECT_NE(text.find(host::script_seconds(later) + " scan E0\n" + host::script_seconds(later + 1) +
                      " scan 4D\n"),
            std::string::npos)
      << text;
}

TEST(SdlReplay, SavesGoToNewNumberedFilesNeverThroughALink) {
  qvtest::Scratch dir(false);
  host::Options o;
  host::Recorder rec(host::replay_header(o));
  rec.key(5000000, 0x04);
  host::DesktopReplay replay;
  std::string error;
  ASSERT_TRUE(replay.open(o, "", &rec, error)) << error;
  // The link's target does not exist, so a test for a free name that followed links would take 001
  // as free.
  ASSERT_EQ(::symlink(dir.file("elsewhere").c_str(), dir.file("quorvane-001.replay").c_str()), 0);
  replay.save();
  replay.save();
  const auto first = dir.read("quorvane-000.replay");
  EXPECT_EQ(std::string(first.begin(), first.end()), rec.text());
  // 001 is taken by the link, so the second save lands on 002, with the same text since no key
  // came between.
  EXPECT_EQ(dir.read("quorvane-002.replay"), first);
  struct stat st {};
  // lstat looks at the name itself, so failure means not even a dangling link is there.
  EXPECT_NE(::lstat(dir.file("elsewhere").c_str(), &st), 0);
  EXPECT_NE(::lstat(dir.file("quorvane-003.replay").c_str(), &st), 0);
}

TEST(SdlReplay, BadReplayOrLogIsRefused) {
  host::Options o;
  o.replay = "r.replay";
  host::DesktopReplay a;
  std::string error;
  // XY is not a hex scan code; the error must name the file given in the options.
  EXPECT_FALSE(a.open(o, "# quorvane replay\n1 scan XY\n", nullptr, error));
  EXPECT_NE(error.find("r.replay"), std::string::npos) << error;
  o.opl_log = "/nonexistent/dir/opl.log";
  host::DesktopReplay b;
  EXPECT_FALSE(b.open(o, "", nullptr, error));
  EXPECT_NE(error.find("opl.log"), std::string::npos) << error;
}

}  // namespace
