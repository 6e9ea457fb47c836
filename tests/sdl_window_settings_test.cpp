// The settings file through the game in its window, and a scale too big for the screen.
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

using SdlWindowSettings = WindowTest;

TEST_F(SdlWindowSettings, SettingsFileKeepsTheWindow) {
  qvtest::Scratch dir;
  const std::string conf = std::string(std::getenv("XDG_CONFIG_HOME")) + "/quorvane/quorvane.conf";
  auto geometry = [](const std::string& w) {
    return qvproc::output("xdotool getwindowgeometry " + w + " | sed -n 's/.*Geometry: //p'");
  };
  {
    GameRun game = start_game({"--no-sound"});
    const std::string w = qvtest::game_window();
    ASSERT_FALSE(w.empty());
    ASSERT_TRUE(title_up(game.out));
    qvproc::output("xdotool windowsize --sync " + w + " 700 525");
    std::this_thread::sleep_for(300ms);
    focus(w);
    qvproc::output("xdotool key Escape sleep 0.2 key F7 sleep 0.2 key 3");  // Esc: the keys card
    ASSERT_EQ(qvproc::wait_exit(game.pid, 20s), 0);
    EXPECT_NE(slurp(game.err).find("wrote the default settings to " + conf), std::string::npos)
        << slurp(game.err);
  }
  std::string text = slurp(conf);
  EXPECT_NE(text.find("\nwidth = 700\nheight = 525\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nvolume = 90\n"), std::string::npos) << text;  // as F7 left it
  // Hand-edited: a bad value and a key with no such name, each named by its line.
  text += "[sound]\nvolume = loud\n[keys]\nctrl = Nonsense\n";
  std::ofstream(conf) << text;
  const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  for (const bool scale : {false, true}) {
    GameRun game = start_game(scale ? std::vector<std::string>{"--no-sound", "--scale", "1"}
                                    : std::vector<std::string>{"--no-sound"});
    const std::string w = qvtest::game_window();
    ASSERT_FALSE(w.empty());
    ASSERT_TRUE(title_up(game.out));
    EXPECT_EQ(geometry(w), scale ? "320x240\n" : "700x525\n");
    focus(w);
    qvproc::output("xdotool key 3");
    ASSERT_EQ(qvproc::wait_exit(game.pid, 20s), 0);
    const std::string err = slurp(game.err);
    EXPECT_NE(err.find(conf + ":" + std::to_string(lines - 2) + ": volume wants"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(conf + ":" + std::to_string(lines) + ": 'Nonsense' is not a key's name"),
              std::string::npos)
        << err;
  }
  EXPECT_NE(slurp(conf).find("volume = loud"), std::string::npos);  // the player's lines stay
}

// A --scale too big for the screen is clamped and said; with no audio
// device ALSA's own messages stay quiet and the host says the game is silent.
TEST_F(SdlWindowSettings, TooBigAScaleIsClampedAndNoAudioIsSaid) {
  qvtest::Scratch dir;
  setenv("SDL_AUDIODRIVER", "alsa", 1);
  GameRun game = start_game({"--scale", "16"});
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const std::string w = qvtest::game_window();
  ASSERT_FALSE(w.empty());
  ASSERT_TRUE(title_up(game.out));
  // Xvfb's screen is 1280 x 1024: 3 x 320 by 3 x 240 fits with room for a frame.
  EXPECT_EQ(qvproc::output("xdotool getwindowgeometry " + w + " | sed -n 's/.*Geometry: //p'"),
            "960x720\n");
  focus(w);
  qvproc::output("xdotool key Escape sleep 0.2 key 3");  // Esc: the first start's keys card
  ASSERT_EQ(qvproc::wait_exit(game.pid, 20s), 0);
  const std::string err = slurp(game.err), out = game.stdout_text();
  EXPECT_NE(err.find("quorvane: --scale 16 does not fit the screen's 1280 x 1024: the window is "
                     "960 x 720"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << err;
  if (out.find("Detecting Adlib soundcard...Not found") != std::string::npos) {
    EXPECT_NE(err.find("quorvane: no audio device found"), std::string::npos) << err;
  }
}

}  // namespace
