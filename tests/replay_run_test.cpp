// A campaign played on the headless PC by a player who reacts to the wave,
// recorded, then replayed by the program from the file: the same screens at
// the same machine times, the same OPL writes, against the high-score table
// the recording started from whatever table the watcher has, which the
// replay leaves as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/keys.h"
#include "core/render.h"
#include "core/replay.h"
#include "game/campaign.h"
#include "game/wave.h"
#include "support/harness.h"
#include "support/hitable.h"
#include "support/player.h"
#include "support/png_read.h"
#include "support/process.h"

namespace {

using qvtest::sec;

struct Played {
  std::string replay;                            // the recording
  std::vector<std::string> opl;                  // "TIME REG VALUE" lines
  std::map<std::uint64_t, host::Image> screens;  // by machine time
  std::vector<std::uint8_t> table;               // qorvan.hi
  std::vector<unsigned> scores;                  // as the campaign ended
  int status = -1;
  int won = 0;
};

using qvtest::full_table;  // a watcher's: played against it, the run would take its keys elsewhere
using qvtest::zero_table;

std::function<void(const qv::WaveState&)> g_probe;
void callprobe(const qv::WaveState& s) {
  g_probe(s);
}
host::Recorder* g_rec = nullptr;
std::vector<unsigned>* g_scores = nullptr;
void campaign_over(std::uint16_t score) {
  g_rec->campaign_over(score);
  g_scores->push_back(score);
}

// Plays title, two won waves, a lost one, a name in the table, quit.
Played play_live() {
  Played out;
  qvtest::Scratch scratch;
  scratch.write("qorvan.hi", zero_table());
  qvtest::Pc pc;
  host::Options o;
  host::ReplayHeader header = host::replay_header(o);
  header.table = host::start_table();
  host::Recorder rec(header);
  g_rec = &rec;
  g_scores = &out.scores;
  qv::campaignprobe = &campaign_over;
  pc.host.set_until(sec(900));  // a player who never loses would otherwise go on
  // The screen at every key taken, and every second in the waves.
  pc.host.key_taken = [&](std::uint64_t now, const emu::KeyEvent& ev) {
    rec.key(now, ev.scan, ev.ch);
    out.screens.try_emplace(now, host::render(pc.machine.screen()));
  };
  auto send = [&](std::uint64_t t, const std::string& key, bool down) {
    const auto k = host::key_by_name(key);
    for (auto c : down ? k->make : k->brk) pc.host.add_key(t, c);
  };
  qvtest::CampaignPlayer player;
  qvtest::Held held;
  g_probe = [&](const qv::WaveState& s) {
    const std::uint64_t now = pc.machine.now();
    qvtest::Held want = s.over ? qvtest::Held{} : player.want(s);
    // As the replay's shot sees it: at the next PC entry, the stopwatch's
    // read 1 us on, with nothing drawn between.
    if (s.frame % 56 == 0) out.screens.try_emplace(now + 1, host::render(pc.machine.screen()));
    if (want.fire != held.fire) send(now, "lctrl", want.fire);
    if (want.left != held.left) send(now, "left", want.left);
    if (want.right != held.right) send(now, "right", want.right);
    held = want;
    if (!s.over) return;
    const int before = player.won;
    player.over(s);
    if (player.won > before) {
      pc.host.add_key(now + sec(0.7), 0x1D);  // fire starts the next wave
      pc.host.add_key(now + sec(0.75), 0x9D);
      return;
    }
    std::ostringstream later;
    auto at = [&](double t) { return host::script_seconds(now + sec(t)); };
    later << at(1.5) << " press rctrl\n"
          << at(2.5) << " type Replay\n"
          << at(3.5) << " press enter\n"
          << at(5) << " press space\n"
          << at(6.5) << " press 3\n";
    std::string error;
    EXPECT_TRUE(pc.host.load_script_text(later.str(), error)) << error;
  };
  qv::waveprobe = &callprobe;
  pc.script("5 press 1\n");
  out.status = pc.boot();
  qv::waveprobe = nullptr;
  qv::campaignprobe = nullptr;
  out.won = player.won;
  out.replay = rec.text();
  for (const auto& w : pc.host.opl_writes()) {
    char line[48];
    std::snprintf(line, sizeof line, "%" PRIu64 " %02X %02X", w.t, w.reg, w.value);
    out.opl.emplace_back(line);
  }
  out.table = scratch.read("qorvan.hi");
  return out;
}

// Played once for all the tests here.
const Played& live_run() {
  static const Played played = play_live();
  return played;
}

using qvtest::lines;

TEST(ReplayRun, RecordedCampaignReplaysHeadlessToTheSameScreensSoundAndTable) {
  const Played& live = live_run();
  ASSERT_EQ(live.status, 0);
  ASSERT_EQ(live.won, 2) << live.replay;
  ASSERT_EQ(live.scores.size(), 1u);
  EXPECT_GT(live.scores[0], 0u);
  EXPECT_EQ(host::replay_scores(live.replay), live.scores);

  ASSERT_NE(live.replay.find("\n# table 5a65726f30"), std::string::npos) << live.replay;

  qvtest::Scratch scratch;
  scratch.write("qorvan.hi", full_table());
  std::ofstream(scratch.file("run.replay")) << live.replay;
  std::vector<std::string> argv = {qvtest::built("quorvane"),
                                   "--headless",
                                   "--replay",
                                   scratch.file("run.replay"),
                                   "--record",
                                   scratch.file("again.replay"),
                                   "--opl-log",
                                   scratch.file("opl.log")};
  std::vector<std::uint64_t> times;
  for (const auto& [t, img] : live.screens) {
    argv.push_back("--shot");
    argv.push_back(host::script_seconds(t) + ":" + scratch.file(std::to_string(times.size())) +
                   ".png");
    times.push_back(t);
  }
  EXPECT_EQ(qvproc::run(argv, scratch.file("out.txt"), scratch.file("err.txt")), 0)
      << qvtest::slurp(scratch.file("err.txt"));

  // The keys were taken at the very same times: the recording of the
  // replay is the replay.
  EXPECT_EQ(qvtest::slurp(scratch.file("again.replay")), live.replay);
  EXPECT_EQ(lines(scratch.file("opl.log")), live.opl);
  EXPECT_GT(live.opl.size(), 500u);
  EXPECT_EQ(scratch.read("qorvan.hi"), full_table());  // the watcher's, byte for byte
  ASSERT_EQ(live.table.size(), 120u);
  const std::string table(live.table.begin(), live.table.end());
  EXPECT_NE(table.find("Replay"), std::string::npos);
  int same = 0;
  for (std::size_t i = 0; i < times.size(); ++i) {
    host::Image img;
    ASSERT_TRUE(qvtest::read_png(scratch.file(std::to_string(i)) + ".png", img)) << i;
    const host::Image& want = live.screens.at(times[i]);
    const bool eq = img.width == want.width && img.height == want.height && img.rgb == want.rgb;
    EXPECT_TRUE(eq) << "screen at " << host::script_seconds(times[i]);
    same += eq ? 1 : 0;
  }
  EXPECT_GT(same, 40);
  std::size_t keys = 0;
  for (std::size_t at = live.replay.find(" scan "); at != std::string::npos;
       at = live.replay.find(" scan ", at + 1))
    ++keys;
  std::printf("compared %zu screens, %zu keys, %zu OPL writes over %s s\n", times.size(), keys,
              live.opl.size(), host::script_seconds(times.back()).c_str());
}

// A replay recorded before replays carried their table plays against the
// watcher's, read only: from the table it was recorded on, the same keys at
// the same times, and the watcher's file as it was.
TEST(ReplayRun, ReplayWithoutATableLinePlaysAgainstTheWatchersTableReadOnly) {
  const Played& live = live_run();
  ASSERT_EQ(live.status, 0);
  const std::string line = "\n# table ";
  const auto at = live.replay.find(line);
  ASSERT_NE(at, std::string::npos) << live.replay;
  std::string old = live.replay;
  old.erase(at + 1, old.find('\n', at + 1) - at);

  qvtest::Scratch scratch;
  scratch.write("qorvan.hi", zero_table());
  std::ofstream(scratch.file("old.replay")) << old;
  EXPECT_EQ(qvproc::run({qvtest::built("quorvane"), "--headless", "--replay",
                         scratch.file("old.replay"), "--record", scratch.file("again.replay")},
                        scratch.file("out.txt"), scratch.file("err.txt")),
            0)
      << qvtest::slurp(scratch.file("err.txt"));
  // Its recording names the table it played against: the watcher's.
  EXPECT_EQ(qvtest::slurp(scratch.file("again.replay")), live.replay);
  EXPECT_EQ(scratch.read("qorvan.hi"), zero_table());
  EXPECT_NE(live.table, zero_table());  // the game did enter a name, in memory
}

}  // namespace
