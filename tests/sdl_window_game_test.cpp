// The real program in its window: the title, a player's whole run, what a closed window keeps.
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "desktop/seams.h"
#include "desktop/view.h"
#include "dos.h"
#include "game/wave.h"
#include "gfx/font.h"
#include "screens/hiscore.h"
#include "shell/shell.h"
#include "support/desktop/virtual_pad.h"
#include "support/desktop/window_run.h"
#include "support/desktop/window_test.h"
#include "support/desktop/x_display.h"
#include "support/harness.h"
#include "support/process.h"

namespace {

using namespace qvtest;

using SdlWindowGame = WindowTest;

// ---- the real program in its window: the title comes up, key 3 quits
TEST_F(SdlWindowGame, GameWindowOpensAndKey3Quits) {
  const struct {
    std::vector<std::string> options;
    const char* card;
  } cases[] = {{{"--scale", "2"}, "Detecting Adlib soundcard...Found!"},
               {{"--no-sound", "--integer-scaling", "--no-border"},
                "Detecting Adlib soundcard...Not found"}};
  for (const auto& c : cases) {
    qvtest::Scratch dir;
    GameRun game = start_game(c.options);
    ASSERT_GT(game.pid, 0);
    const std::string w = qvtest::game_window();
    ASSERT_FALSE(w.empty()) << "no window";
    ASSERT_TRUE(title_up(game.out)) << game.stdout_text();
    focus(w);
    // The keys card of the first start goes with a key the game never sees.
    if (&c == &cases[0]) qvproc::output("xdotool key Escape");
    qvproc::output("xdotool key F12");  // a screenshot: a host key, the game never sees it
    qvproc::output("xdotool key 3");
    EXPECT_EQ(qvproc::wait_exit(game.pid, 20s), 0);
    const std::string out = game.stdout_text();
    EXPECT_NE(out.find(c.card), std::string::npos) << out;
    EXPECT_NE(out.find("\nHope you enjoyed Quorvane!\nBack to the sad, Zeb-ridden real world..."),
              std::string::npos)
        << out;
    const auto png = dir.read("quorvane-000.png");
    EXPECT_GT(png.size(), 1000u) << slurp(game.err);
  }
}

// ---- a player's whole run: title, a lost campaign, the high scores, quit

TEST_F(SdlWindowGame, PlayerLosesACampaignAndQuits) {
  qvtest::Scratch dir;
  start_probe();
  host::Options o;
  o.scale = 2;
  int status = -1;
  const std::string out = dir.file("stdout.txt");
  std::atomic<bool> player_done{false};
  std::thread player([&] {
    auto key = [](const std::string& k, double hold = 0.1) {
      qvproc::output("xdotool keydown " + k + " sleep " + std::to_string(hold) + " keyup " + k);
    };
    auto shot = [] {
      qvproc::output("xdotool key F12");
      std::this_thread::sleep_for(200ms);
    };
    const std::string w = qvtest::game_window();
    if (w.empty()) return;
    focus(w);
    if (!title_up(out)) return;
    shot();  // 000: the title
    key("1");
    if (!qvtest::wait_until([] { return g_frames > 5; }, 20s)) return;
    // Move a little and fire at once: the harpoon passes behind the zeb, whose
    // bomb then finds the gun.
    key("Right", 0.3);
    key("Control_L");
    qvtest::wait_until([] { return g_frames > 120; }, 10s);
    shot();  // 001: the wave
    if (!qvtest::wait_until([] { return g_over.load(); }, 30s)) return;
    std::this_thread::sleep_for(2000ms);
    shot();  // 002: "You're toast!"
    key("Control_L");
    std::this_thread::sleep_for(1500ms);
    shot();  // 003: the high scores
    key("space");
    std::this_thread::sleep_for(2500ms);
    key("3");
    player_done = true;
  });
  host::Image last;  // the window as it closes: the closing lines
  host::Seams seams;
  seams.presented = [&](const host::Image& img) { last = img; };
  {
    qvproc::Capture capture(1, out);
    status = qvtest::run_window(o, &qv::main, seams);
  }
  player.join();
  qv::waveprobe = nullptr;

  EXPECT_TRUE(player_done);
  EXPECT_EQ(status, 0);
  const std::string text = slurp(out);
  EXPECT_NE(text.find("Detecting Adlib soundcard...Found!"), std::string::npos) << text;
  EXPECT_NE(text.find("\nHope you enjoyed Quorvane!\nBack to the sad, Zeb-ridden real world..."),
            std::string::npos)
      << text;
  EXPECT_EQ(dir.read("qorvan.hi").size(), 120u);  // the table, written by the high-score screen
  std::string error;
  ASSERT_TRUE(host::write_png(dir.file("closing.png"), last, error)) << error;
  for (const char* name : {"quorvane-000.png", "quorvane-001.png", "quorvane-002.png",
                           "quorvane-003.png", "closing.png"}) {
    EXPECT_GT(dir.read(name).size(), 1000u) << name;
    if (const char* keep = std::getenv("QV_KEEP_SHOTS")) {
      std::filesystem::copy_file(dir.file(name), std::string(keep) + "/sdl-play-" + name,
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
}

// ---- what the desktop must not lose or follow

// The high-score screen with a score that earns a place.
int hiscore_program(int, char**) {
  qv::createfont();
  qv::hiscore(6000);
  return 0;
}

void push_quit() {
  SDL_Event e{};
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);
}

// The window closed, or the process told to end, once a name is entered:
// the new score is in the table.
TEST_F(SdlWindowGame, ClosingAfterTheNameKeepsTheScore) {
  for (const char* how : {"window closed", "SIGTERM", "SIGINT"}) {
    SCOPED_TRACE(how);
    qvtest::Scratch dir(false);
    bool saved = false, skipped = false;
    std::thread player([&] {
      const std::string w = qvtest::game_window();
      if (w.empty()) return;
      std::this_thread::sleep_for(300ms);
      xdo(w, "type Al");
      qvproc::output("xdotool key Return");
      saved = qvtest::wait_until([&] { return dir.read("qorvan.hi").size() == 120; }, 5s);
      const int sig = std::string(how) == "SIGTERM" ? SIGTERM : SIGINT;
      struct sigaction sa {};
      sigaction(sig, nullptr, &sa);
      if (std::string(how) == "window closed") {
        push_quit();
      } else if (sa.sa_handler == SIG_DFL || sa.sa_handler == SIG_IGN) {
        skipped = true;  // no handler of the window's to turn it into a close
        push_quit();
      } else {
        raise(sig);
      }
    });
    host::Options o;
    o.scale = 1;
    const int status = qvtest::run_window(o, &hiscore_program);
    player.join();
    if (skipped) {
      std::printf("%s: the window turns no signal into a close here\n", how);
      continue;
    }
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(saved) << "the table was not saved once the name was in";
    const auto table = dir.read("qorvan.hi");
    ASSERT_EQ(table.size(), 120u);
    EXPECT_EQ(std::string(table.begin(), table.begin() + 3), std::string("Al\0", 3));
    EXPECT_EQ(table[10] | table[11] << 8, 6000);
  }
}

// F12 passes over a name taken by a link, even one that leads nowhere, and
// never writes through it.
TEST_F(SdlWindowGame, ScreenshotNeverFollowsALink) {
  qvtest::Scratch dir(false);
  std::filesystem::create_symlink(dir.file("victim.png"), dir.file("quorvane-000.png"));
  std::thread player([&] {
    const std::string w = qvtest::game_window();
    if (!w.empty()) {
      std::this_thread::sleep_for(300ms);
      xdo(w, "key F12");
      qvtest::wait_until([&] { return std::filesystem::exists(dir.file("quorvane-001.png")); }, 5s);
    }
    push_quit();
  });
  host::Options o;
  o.scale = 1;
  qvtest::run_window(o, &hiscore_program);
  player.join();
  EXPECT_FALSE(std::filesystem::exists(dir.file("victim.png")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("quorvane-000.png")));
  EXPECT_GT(dir.read("quorvane-001.png").size(), 100u);
}

}  // namespace
