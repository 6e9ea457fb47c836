// A campaign played in the real window through X key events (xdotool) on an
// X server of the test's own, recorded; the recording replayed headless and
// then in a window: the same screens at the same machine times, the same
// OPL writes, against the table the recording started from whatever table
// the watcher has, which the replay leaves as it was.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/pc_settings.h"
#include "core/render.h"
#include "core/replay.h"
#include "desktop/seams.h"
#include "game/campaign.h"
#include "game/wave.h"
#include "shell/shell.h"
#include "support/desktop/x_display.h"
#include "support/harness.h"
#include "support/hitable.h"
#include "support/player.h"
#include "support/png_read.h"
#include "support/process.h"

namespace {

using namespace std::chrono_literals;

using qvtest::lines;

// The screenshots a window saved, as it reported them: file and machine time.
std::vector<std::pair<std::string, std::uint64_t>> saved_shots(const std::string& err) {
  std::vector<std::pair<std::string, std::uint64_t>> out;
  std::istringstream in(err);
  for (std::string l; std::getline(in, l);) {
    char name[64];
    char when[32];
    if (std::sscanf(l.c_str(), "quorvane: saved %63s (machine time %31[0-9.])", name, when) != 2)
      continue;
    if (const auto t = host::parse_seconds(when)) out.emplace_back(name, *t);
  }
  return out;
}

using qvtest::full_table;  // a watcher's, which no score enters
using qvtest::zero_table;

// What the wave shows the player, from the CPU thread.
std::mutex g_mu;
qv::WaveState g_last{};
std::uint64_t g_seen = 0;  // probe calls
void probe(const qv::WaveState& s) {
  std::lock_guard lk(g_mu);
  g_last = s;
  ++g_seen;
}
std::pair<qv::WaveState, std::uint64_t> latest() {
  std::lock_guard lk(g_mu);
  return {g_last, g_seen};
}

host::Recorder* g_rec = nullptr;
void campaign_over(std::uint16_t score) {
  g_rec->campaign_over(score);
}

// Runs the headless program on `replay` in `dir`; its exit status.
int headless(const qvtest::Scratch& dir, const std::string& replay,
             const std::vector<std::pair<std::string, std::uint64_t>>& shots,
             const std::string& tag) {
  std::vector<std::string> argv = {qvtest::built("quorvane"),
                                   "--headless",
                                   "--replay",
                                   replay,
                                   "--record",
                                   dir.file(tag + ".replay"),
                                   "--opl-log",
                                   dir.file(tag + ".opl")};
  for (std::size_t i = 0; i < shots.size(); ++i) {
    argv.push_back("--shot");
    argv.push_back(host::script_seconds(shots[i].second) + ":" +
                   dir.file(tag + std::to_string(i) + ".png"));
  }
  return qvproc::run(argv, dir.file(tag + ".out"), dir.file(tag + ".err"));
}

// Each window shot against the headless one at its machine time; how many match.
int same_shots(const qvtest::Scratch& window_dir,
               const std::vector<std::pair<std::string, std::uint64_t>>& shots,
               const qvtest::Scratch& dir, const std::string& tag) {
  int same = 0;
  for (std::size_t i = 0; i < shots.size(); ++i) {
    host::Image a, b;
    EXPECT_TRUE(qvtest::read_png(window_dir.file(shots[i].first), a)) << shots[i].first;
    EXPECT_TRUE(qvtest::read_png(dir.file(tag + std::to_string(i) + ".png"), b)) << shots[i].first;
    const bool eq = a.width == b.width && a.height == b.height && a.rgb == b.rgb;
    EXPECT_TRUE(eq) << shots[i].first << " at " << host::script_seconds(shots[i].second);
    same += eq ? 1 : 0;
  }
  return same;
}

class SdlReplayWindow : public qvtest::XDisplayTest {};

// The user: the title, two waves won by aiming and dodging, a third lost, a
// name in the table, the title again and quit; a screenshot (F12) at each
// screen. False when the game did not follow.
bool play(const std::string& out) {
  const std::string w = qvtest::game_window();
  if (w.empty()) return false;
  qvproc::output("xdotool windowfocus --sync " + w);
  auto key = [](const std::string& k) { qvproc::output("xdotool key " + k); };
  auto shot = [&] {
    key("F12");
    std::this_thread::sleep_for(200ms);
  };
  if (!qvtest::wait_until([&] { return qvtest::slurp(out).find("Done") != std::string::npos; },
                          30s))
    return false;
  std::this_thread::sleep_for(2500ms);
  shot();  // the title
  key("1");
  qvtest::CampaignPlayer player;
  for (;;) {
    // A new wave: its first frames seen.
    if (!qvtest::wait_until([] { return !latest().first.over && latest().second > 0; }, 20s))
      return false;
    qvtest::Held held;
    qv::WaveState s{};
    const auto end = std::chrono::steady_clock::now() + 90s;
    for (;;) {
      s = latest().first;
      if (s.over) break;
      if (std::chrono::steady_clock::now() > end) return false;
      const qvtest::Held want = player.want(s);
      std::string cmd;
      auto change = [&](bool now, bool before, const char* name) {
        if (now != before) cmd += std::string(now ? " keydown " : " keyup ") + name;
      };
      change(want.fire, held.fire, "Control_L");
      change(want.left, held.left, "Left");
      change(want.right, held.right, "Right");
      if (!cmd.empty()) qvproc::output("xdotool" + cmd);
      held = want;
      std::this_thread::sleep_for(2ms);
    }
    std::string up;
    if (held.fire) up += " keyup Control_L";
    if (held.left) up += " keyup Left";
    if (held.right) up += " keyup Right";
    if (!up.empty()) qvproc::output("xdotool" + up);
    const int before = player.won;
    player.over(s);
    std::this_thread::sleep_for(1200ms);
    shot();  // between the waves, or the end of the campaign
    {
      std::lock_guard lk(g_mu);
      g_seen = 0;
    }
    key("Control_L");
    if (player.won == before) break;
  }
  std::this_thread::sleep_for(1500ms);
  shot();  // the name wanted
  qvproc::output("xdotool type --delay 120 Replay");
  std::this_thread::sleep_for(300ms);
  key("Return");
  std::this_thread::sleep_for(1500ms);
  shot();      // the table
  key("F10");  // the run so far, as a replay
  std::this_thread::sleep_for(200ms);
  key("space");
  std::this_thread::sleep_for(2500ms);
  shot();  // the title again
  key("3");
  return player.won == 2;
}

TEST_F(SdlReplayWindow, LiveRunReplaysHeadlessAndInTheWindowAlike) {
  qvtest::Scratch live;
  live.write("qorvan.hi", zero_table());
  host::Options o;
  o.scale = 2;
  o.opl_log = live.file("window.opl");
  host::ReplayHeader header = host::replay_header(o);
  header.table = host::start_table();  // as the program's own recording starts
  host::Recorder rec(header);
  g_rec = &rec;
  qv::campaignprobe = &campaign_over;
  qv::waveprobe = &probe;
  std::atomic<bool> played{false};
  std::thread user([&] { played = play(live.file("stdout.txt")); });
  host::Seams seams;
  seams.tick = [](const emu::Screen&, std::uint64_t elapsed) {
    if (elapsed > 150'000'000) {  // give up; the checks below then fail
      SDL_Event q{};
      q.type = SDL_QUIT;
      SDL_PushEvent(&q);
    }
  };
  int status = -1;
  {
    qvproc::Capture out(1, live.file("stdout.txt"));
    qvproc::Capture err(2, live.file("stderr.txt"));
    status = host::run_desktop(o, host::pc_settings(o), &qv::main, seams, {}, {}, {}, &rec);
  }
  user.join();
  qv::waveprobe = nullptr;
  qv::campaignprobe = nullptr;
  ASSERT_TRUE(played) << qvtest::slurp(live.file("stderr.txt"));
  EXPECT_EQ(status, 0);
  const std::string recorded = rec.text();
  std::ofstream(live.file("live.replay")) << recorded;
  const auto shots = saved_shots(qvtest::slurp(live.file("stderr.txt")));
  EXPECT_GE(shots.size(), 7u) << qvtest::slurp(live.file("stderr.txt"));
  const auto table = live.read("qorvan.hi");
  const std::string names(table.begin(), table.end());
  EXPECT_NE(names.find("Replay"), std::string::npos);
  ASSERT_EQ(host::replay_scores(recorded).size(), 1u);
  EXPECT_GT(host::replay_scores(recorded)[0], 0u);
  // F10's replay at the table: the recording up to then, its score included.
  const auto so_far = lines(live.file("quorvane-000.replay"));
  const auto whole = lines(live.file("live.replay"));
  ASSERT_GE(so_far.size(), 10u);
  ASSERT_LT(so_far.size(), whole.size());
  EXPECT_EQ(so_far.back(), whole.back());  // "# score N"
  EXPECT_TRUE(std::equal(so_far.begin(), so_far.end() - 1, whole.begin()));
  const auto window_opl = lines(live.file("window.opl"));
  EXPECT_GT(window_opl.size(), 300u);

  // Headless, for a watcher with another table: the same screens at the
  // same machine times, the same sound; its own recording is the window's.
  qvtest::Scratch hl;
  hl.write("qorvan.hi", full_table());
  ASSERT_EQ(headless(hl, live.file("live.replay"), shots, "h"), 0)
      << qvtest::slurp(hl.file("h.err"));
  EXPECT_EQ(qvtest::slurp(hl.file("h.replay")), recorded);
  EXPECT_EQ(lines(hl.file("h.opl")), window_opl);
  EXPECT_EQ(hl.read("qorvan.hi"), full_table());
  const int same = same_shots(live, shots, hl, "h");
  std::size_t keys = 0;
  for (auto at = recorded.find(" scan "); at != std::string::npos;
       at = recorded.find(" scan ", at + 1))
    ++keys;
  std::printf("live against headless: %d of %zu screens, %zu keys, %zu OPL writes the same\n", same,
              shots.size(), keys, window_opl.size());

  // The replay in a window: at real speed, its screenshots at times of its
  // own, which the headless replay shows alike.
  qvtest::Scratch again;
  again.write("qorvan.hi", full_table());
  const pid_t pid =
      qvproc::spawn({qvtest::built("quorvane"), "--replay", live.file("live.replay"), "--record",
                     again.file("w.replay"), "--opl-log", again.file("w.opl"), "--scale", "1"},
                    again.file("w.out"), again.file("w.err"));
  ASSERT_GT(pid, 0);
  std::thread viewer([] {
    const std::string w = qvtest::game_window();
    if (w.empty()) return;
    qvproc::output("xdotool windowfocus --sync " + w);
    for (int i = 0; i < 6; ++i) {
      std::this_thread::sleep_for(4s);
      qvproc::output("xdotool key F12 key 1 key Control_L");  // game keys go nowhere in a replay
    }
  });
  const int replayed = qvproc::wait_exit(pid, 150s);
  viewer.join();
  ASSERT_NE(replayed, -1) << "killed, or it crashed: " << qvtest::slurp(again.file("w.err"));
  EXPECT_EQ(replayed, 0) << qvtest::slurp(again.file("w.err"));
  EXPECT_EQ(qvtest::slurp(again.file("w.replay")), recorded);
  EXPECT_EQ(lines(again.file("w.opl")), window_opl);
  EXPECT_EQ(again.read("qorvan.hi"), full_table());
  const auto replay_shots = saved_shots(qvtest::slurp(again.file("w.err")));
  EXPECT_GE(replay_shots.size(), 5u) << qvtest::slurp(again.file("w.err"));
  qvtest::Scratch hl2;
  hl2.write("qorvan.hi", zero_table());
  ASSERT_EQ(headless(hl2, live.file("live.replay"), replay_shots, "r"), 0);
  const int same2 = same_shots(again, replay_shots, hl2, "r");
  std::printf("window replay against headless: %d of %zu screens the same\n", same2,
              replay_shots.size());
}

}  // namespace
