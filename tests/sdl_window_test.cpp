// The desktop host in a real window, on an X server of the test's own (Xvfb):
// keys typed with xdotool, a virtual game controller, the game played through.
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
#include "support/desktop/x_display.h"
#include "support/harness.h"
#include "support/process.h"

namespace {

using namespace std::chrono_literals;

// The exit status, or -1 (and the child killed) when it outlives `limit`.
int wait_exit(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int st = 0;
  while (waitpid(pid, &st, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
      return -1;
    }
    std::this_thread::sleep_for(20ms);
  }
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// An X server of our own for the length of one test; DISPLAY points at it.
class Desktop : public qvtest::XDisplayTest {
 protected:
  void SetUp() override {
    XDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The game's settings file in a folder of this test's own, never the user's.
    config_ = (std::filesystem::temp_directory_path() / "qv-config-XXXXXX").string();
    ASSERT_NE(::mkdtemp(config_.data()), nullptr);
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
  }
  void TearDown() override {
    if (config_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(config_, ec);
  }

  // Gives the window the keyboard; xdotool then types into it through the
  // X server (XTEST), as a user does.
  static void focus(const std::string& window) {
    qvtest::sh("xdotool windowfocus --sync " + window);
  }
  static void xdo(const std::string& window, const std::string& keys) {
    focus(window);
    qvtest::sh("xdotool " + keys);
  }
  // A user who types `keys` (xdotool's words) once the game's window shows.
  static std::thread typist(std::string keys) {
    return std::thread([keys = std::move(keys)] {
      const std::string w = qvtest::game_window();
      if (w.empty()) return;
      std::this_thread::sleep_for(300ms);
      xdo(w, keys);
    });
  }

  std::string config_;
};

// ---- (b) held keys and typematic repeats, as the PC's keyboard interrupt sees them

std::vector<std::uint8_t> g_codes;  // read by the program's interrupt 9 handler
std::vector<std::uint8_t> g_sent;   // queued by the host
std::mutex g_sent_mu;

std::atomic<std::size_t> g_ncodes{0};

void record_key() {
  g_codes.push_back(dos::inportb(0x60));
  g_ncodes = g_codes.size();
  const std::uint8_t ack = dos::inportb(0x61);
  dos::outportb(0x61, ack | 0x80);
  dos::outportb(0x61, ack);
  dos::outportb(0x20, 0x20);
}

bool seen(const std::vector<std::uint8_t>& codes, std::vector<std::uint8_t> tail) {
  return std::search(codes.begin(), codes.end(), tail.begin(), tail.end()) != codes.end();
}

int key_program(int, char**) {
  const dos::Isr old = dos::getvect(9);
  dos::setvect(9, &record_key);
  // Until Esc is let go.
  while (!seen(g_codes, {0x01, 0x81})) dos::halt();
  dos::setvect(9, old);
  return 7;
}

TEST_F(Desktop, HeldKeysArriveAsMakeThenBreakWithRepeats) {
  g_codes.clear();
  g_sent.clear();
  host::Options o;
  o.scale = 1;
  o.no_sound = true;
  host::Seams seams;
  seams.key_sent = [](std::uint8_t c) {
    std::lock_guard lk(g_sent_mu);
    g_sent.push_back(c);
  };
  seams.tick = [](const emu::Screen&, std::uint64_t elapsed) {
    if (elapsed > 30'000'000) {  // give up; the checks below then fail
      SDL_Event q{};
      q.type = SDL_QUIT;
      SDL_PushEvent(&q);
    }
  };
  std::thread user = typist(
      "keydown Right keydown Control_L sleep 0.8 keyup Control_L keyup Right sleep 0.2 key Escape");
  const int status = qvtest::run_window(o, &key_program, seams);
  user.join();
  EXPECT_EQ(status, 7);

  // Right, then Ctrl (the game's move and fire) held together: the arrow's
  // make code repeats while held (typematic; X repeats no modifier), then
  // both break, then Esc.
  const std::vector<std::uint8_t>& c = g_codes;
  ASSERT_GE(c.size(), 14u);
  EXPECT_EQ(std::vector<std::uint8_t>(c.begin(), c.begin() + 3),
            (std::vector<std::uint8_t>{0xE0, 0x4D, 0x1D}));
  std::size_t i = 3;
  while (i + 1 < c.size() && c[i] == 0xE0 && c[i + 1] == 0x4D) i += 2;
  EXPECT_GT(i, 3u) << "no typematic repeats";
  EXPECT_EQ(std::vector<std::uint8_t>(c.begin() + static_cast<long>(i), c.end()),
            (std::vector<std::uint8_t>{0x9D, 0xE0, 0xCD, 0x01, 0x81}));
  std::lock_guard lk(g_sent_mu);
  EXPECT_EQ(g_sent, g_codes);  // every code queued arrived, in order
}

// M held by the game, then Ctrl: M's repeats are Ctrl+M, the host's mute
// key, but M stays the game's, repeating and then breaking.
TEST_F(Desktop, HeldKeyStaysTheGamesWhenAHostKeysModifierJoins) {
  g_codes.clear();
  g_sent.clear();
  host::Options o;
  o.scale = 1;
  o.no_sound = true;
  std::thread user = typist(
      "keydown m sleep 0.1 keydown Control_L sleep 0.8 keyup m keyup Control_L sleep 0.2 key "
      "Escape");
  const int status = qvtest::run_window(o, &key_program);
  user.join();
  EXPECT_EQ(status, 7);

  const std::vector<std::uint8_t>& c = g_codes;
  ASSERT_GE(c.size(), 3u);
  EXPECT_EQ(c[0], 0x32);  // M
  std::size_t i = 1;
  while (i < c.size() && c[i] == 0x32) ++i;  // its repeats before Ctrl
  ASSERT_LT(i, c.size());
  EXPECT_EQ(c[i], 0x1D);  // Ctrl
  const std::size_t ctrl = ++i;
  while (i < c.size() && c[i] == 0x32) ++i;  // and with Ctrl held
  EXPECT_GT(i, ctrl) << "no repeats of M with Ctrl held";
  EXPECT_EQ(std::vector<std::uint8_t>(c.begin() + static_cast<long>(i), c.end()),
            (std::vector<std::uint8_t>{0xB2, 0x9D, 0x01, 0x81}));
}

// ---- (c) the sound card: present with an audio device, absent without one or with --no-sound

void opl(std::uint8_t reg, std::uint8_t value) {
  dos::outportb(0x388, reg);
  dos::outportb(0x389, value);
}

void frames(int n) {
  for (int i = 0; i < n; ++i) {
    while (dos::inportb(0x3DA) & 8) {
    }
    while (!(dos::inportb(0x3DA) & 8)) {
    }
  }
}

// A half-second tone on channel 0; 3 when there is no card.
std::atomic<bool> g_hold{false};  // the tone waits while set

int tone_program(int, char**) {
  if (dos::inportb(0x388) == 0xFF) return 3;
  frames(10);
  while (g_hold) frames(1);
  const std::uint8_t regs[][2] = {{0x20, 0x01}, {0x40, 0x10}, {0x60, 0xF0}, {0x80, 0x77},
                                  {0x23, 0x01}, {0x43, 0x00}, {0x63, 0xF0}, {0x83, 0x77},
                                  {0xA0, 0x98}, {0xB0, 0x31}};
  for (const auto& r : regs) opl(r[0], r[1]);
  frames(35);
  opl(0xB0, 0x11);
  frames(20);
  return 0;
}

TEST_F(Desktop, SoundCardPlaysThroughTheAudioDevice) {
  qvtest::Scratch dir(false);
  const std::string raw = dir.file("audio.raw");
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  host::Options o;
  o.scale = 1;
  EXPECT_EQ(qvtest::run_window(o, &tone_program), 0);
  const std::string bytes = slurp(raw);
  const std::size_t n = bytes.size() / 2;
  ASSERT_GT(n, 49716u / 2) << "the device played less than half a second";
  auto sample = [&](std::size_t i) {
    return static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                     static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8);
  };
  int peak = 0, opening = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const int v = std::abs(sample(i));
    peak = std::max(peak, v);
    if (i < 49716 / 20) opening = std::max(opening, v);
  }
  std::size_t first = n, last = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::abs(sample(i)) > 300) {
      first = std::min(first, i);
      last = i;
    }
  }
  // Keyed on after 10 frames, off 35 frames (0.5 s) later, then its release.
  EXPECT_GT(first, 49716u / 10);
  EXPECT_GT(last - first, 49716u * 40 / 100);
  EXPECT_LT(last - first, 49716u * 85 / 100);
  EXPECT_GT(peak, 1000);    // the tone
  EXPECT_LT(opening, 100);  // silence before the note is keyed on
}

// Alt+Enter and F11 (fullscreen), F6 and Ctrl+M (sound), F7 and F8 (volume),
// F9 and Pause (pause) and F12 are the host's: the game never sees them.
TEST_F(Desktop, HostKeysToggleFullscreenAndMute) {
  qvtest::Scratch dir(false);
  const std::string raw = dir.file("audio.raw");
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  host::Options o;
  o.scale = 2;
  std::mutex mu;
  std::vector<std::uint8_t> sent;
  int width = 0;
  bool went_full = false, came_back = false, f11_full = false;
  host::Seams seams;
  seams.key_sent = [&](std::uint8_t c) {
    std::lock_guard lk(mu);
    sent.push_back(c);
  };
  bool pointer_hidden = false;  // while fullscreen, the pointer still
  seams.tick = [&](const emu::Screen&, std::uint64_t) {
    std::lock_guard lk(mu);
    if (width == 1280 && SDL_ShowCursor(SDL_QUERY) == SDL_DISABLE) pointer_hidden = true;
  };
  seams.presented = [&](const host::Image& img) {
    std::lock_guard lk(mu);
    width = img.width;
    if (img.width == 1280 && img.height == 1024) went_full = true;
    if (went_full && img.width == 640 && img.height == 480) came_back = true;
  };
  auto width_is = [&](int w) {
    return qvtest::wait_until(
        [&] {
          std::lock_guard lk(mu);
          return width == w;
        },
        5s);
  };
  g_hold = true;
  std::thread user([&] {
    const std::string w = qvtest::game_window();
    if (w.empty()) {
      g_hold = false;
      return;
    }
    focus(w);
    width_is(640);
    qvtest::sh("xdotool key alt+Return");
    width_is(1280);
    qvtest::sh("xdotool key alt+Return");
    width_is(640);
    focus(w);
    qvtest::sh("xdotool key F11");
    f11_full = width_is(1280);
    std::this_thread::sleep_for(2s);  // the pointer hides once still
    qvtest::sh("xdotool key F11");
    width_is(640);
    focus(w);
    qvtest::sh(
        "xdotool key F9 sleep 0.1 key F9 sleep 0.1 key Pause sleep 0.1 key Pause sleep 0.1 key F7 "
        "sleep 0.1 key F8 sleep 0.1 key F6 sleep 0.1 key ctrl+m sleep 0.1 key F6 sleep 0.1 key "
        "F12");
    std::this_thread::sleep_for(300ms);
    g_hold = false;  // the tone, muted
  });
  EXPECT_EQ(qvtest::run_window(o, &tone_program, seams), 0);
  user.join();
  EXPECT_TRUE(went_full);
  EXPECT_TRUE(came_back);
  EXPECT_TRUE(f11_full);
  EXPECT_TRUE(pointer_hidden);
  for (std::uint8_t never : {0x1C, 0x9C, 0x57, 0xD7, 0x58, 0xD8, 0x32, 0xB2, 0x40, 0xC0, 0x41, 0xC1,
                             0x42, 0xC2, 0x43, 0xC3, 0xE1, 0x45}) {
    EXPECT_EQ(std::count(sent.begin(), sent.end(), never), 0) << int{never};
  }
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 0x38), 2);  // Alt itself does reach it
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 0x1D), 1);
  EXPECT_GT(dir.read("quorvane-000.png").size(), 100u);
  const std::string bytes = slurp(raw);
  ASSERT_GT(bytes.size(), 49716u);
  EXPECT_EQ(bytes.find_first_not_of('\0'), std::string::npos) << "not muted";
}

TEST_F(Desktop, NoSoundCardWithoutAudioOrWithNoSound) {
  const struct {
    const char* driver;
    bool no_sound;
  } cases[] = {{"dummy", true}, {"no-such-audio-driver", false}};
  for (const auto& c : cases) {
    setenv("SDL_AUDIODRIVER", c.driver, 1);
    host::Options o;
    o.scale = 1;
    o.no_sound = c.no_sound;
    EXPECT_EQ(qvtest::run_window(o, &tone_program), 3) << c.driver;
  }
}

// ---- (a) the real program in its window: the title comes up, key 3 quits

// The game as a process of its own; killed when the test leaves it running.
struct GameRun {
  pid_t pid = -1;
  std::string out, err;
  std::string stdout_text() const { return slurp(out); }

  GameRun() = default;
  GameRun(GameRun&& o) noexcept : pid(std::exchange(o.pid, -1)), out(o.out), err(o.err) {}
  GameRun& operator=(GameRun&&) = delete;
  ~GameRun() {
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

// Starts the built game in the current directory with these host options.
GameRun start_game(const std::vector<std::string>& options) {
  GameRun r;
  r.out = std::filesystem::absolute("stdout.txt").string();
  r.err = std::filesystem::absolute("stderr.txt").string();
  const char* bin = std::getenv("QV_BIN");
  std::vector<std::string> argv = {bin ? bin : qvtest::built("quorvane")};
  argv.insert(argv.end(), options.begin(), options.end());
  r.pid = qvproc::spawn(argv, r.out, r.err);
  return r;
}

// Waits for the title menu: the start-up lines (in the file `out`) are done
// and the title has faded in.
bool title_up(const std::string& out) {
  if (!qvtest::wait_until([&] { return slurp(out).find("Done") != std::string::npos; }, 30s))
    return false;
  std::this_thread::sleep_for(2500ms);
  return true;
}

TEST_F(Desktop, GameWindowOpensAndKey3Quits) {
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
    qvtest::sh("xdotool key F12");  // a screenshot: a host key, the game never sees it
    qvtest::sh("xdotool key 3");
    EXPECT_EQ(wait_exit(game.pid, 20s), 0);
    const std::string out = game.stdout_text();
    EXPECT_NE(out.find(c.card), std::string::npos) << out;
    EXPECT_NE(out.find("\nHope you enjoyed Quorvane!\nBack to the sad, Zeb-ridden real world..."),
              std::string::npos)
        << out;
    const auto png = dir.read("quorvane-000.png");
    EXPECT_GT(png.size(), 1000u) << slurp(game.err);
  }
}

// ---- (e) a game controller plays a wave

std::atomic<int> g_frames{0}, g_gunx{0}, g_harpoons{0};
std::atomic<int> g_harpx{-1};
std::atomic<bool> g_over{false};

void reset_probe() {
  g_frames = 0;
  g_gunx = 0;
  g_harpoons = 0;
  g_harpx = -1;
  g_over = false;
}

void probe(const qv::WaveState& w) {
  if (w.over) g_over = true;
  ++g_frames;
  g_gunx = w.gunx;
  if (w.harpx >= 0 && g_harpx < 0) ++g_harpoons;
  g_harpx = w.harpx;
}

TEST_F(Desktop, ControllerPlaysAWave) {
  qvtest::Scratch dir;
  reset_probe();
  qv::waveprobe = &probe;
  host::Options o;
  o.scale = 2;
  o.no_sound = true;

  // The pad's script, step by step as the wave shows it has happened.
  enum Step { plug, start, wait_wave, stick_right, dpad_left, fire, unplug, look, done };
  struct Plan {
    Step step = plug;
    std::uint64_t since = 0;
    int gun_start = 0, gun_right = 0, gun_left = 0, harpoons = 0;
    host::Image window;
    std::uint8_t border[3] = {};
    bool attached = false;
    std::size_t sent_before_unplug = 0;
  } plan;
  std::vector<std::uint8_t> sent;
  qvtest::VirtualPad pad;
  host::Seams seams;
  seams.key_sent = [&](std::uint8_t c) { sent.push_back(c); };
  seams.sharp_scaling = 1;  // as on a GPU
  seams.presented = [&](const host::Image& img) {
    if (plan.step == look) plan.window = img;
  };
  seams.tick = [&](const emu::Screen& screen, std::uint64_t now) {
    auto next = [&](Step s) {
      plan.step = s;
      plan.since = now;
    };
    const std::uint64_t in_step = now - plan.since;
    switch (plan.step) {
      case plug:
        plan.attached = pad.attach();
        next(plan.attached ? start : done);
        break;
      case start:  // typed ahead: the title menu reads it when it is up
        if (in_step > 300'000) pad.button(SDL_CONTROLLER_BUTTON_START, true);
        if (in_step > 400'000) {
          pad.button(SDL_CONTROLLER_BUTTON_START, false);
          next(wait_wave);
        }
        break;
      case wait_wave:
        if (g_frames > 30) {
          plan.gun_start = g_gunx;
          pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
          next(stick_right);
        }
        break;
      case stick_right:
        if (in_step > 500'000) {
          pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
          plan.gun_right = g_gunx;
          pad.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
          next(dpad_left);
        }
        break;
      case dpad_left:
        if (in_step > 300'000) {
          pad.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
          plan.gun_left = g_gunx;
          plan.harpoons = g_harpoons;
          pad.button(SDL_CONTROLLER_BUTTON_A, true);
          next(fire);
        }
        break;
      case fire:
        if (in_step > 200'000) {
          pad.button(SDL_CONTROLLER_BUTTON_A, false);
          plan.harpoons = g_harpoons - plan.harpoons;
          for (int i = 0; i < 3; ++i) plan.border[i] = host::dac8(screen.dac[i]);
          pad.button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
          next(unplug);
        }
        break;
      case unplug:  // with the d-pad held: the arrow must be let go
        if (in_step > 200'000) {
          plan.sent_before_unplug = sent.size();
          pad.detach();
          next(look);
        }
        break;
      case look:
        if (!plan.window.rgb.empty() || in_step > 2'000'000) next(done);
        break;
      case done: {
        SDL_Event q{};
        q.type = SDL_QUIT;
        SDL_PushEvent(&q);
        break;
      }
    }
    if (now > 60'000'000) next(done);
  };
  qvtest::run_window(o, &qv::main, seams);
  qv::waveprobe = nullptr;

  ASSERT_TRUE(plan.attached) << SDL_GetError();
  ASSERT_GT(g_frames, 30) << "the wave never started";
  EXPECT_GT(plan.gun_right, plan.gun_start + 10);  // the stick moved the gun right
  EXPECT_LT(plan.gun_left, plan.gun_right - 5);    // the d-pad moved it back left
  EXPECT_GE(plan.harpoons, 1);                     // A fired
  // A make code, and later its break.
  auto pressed = [&](std::vector<std::uint8_t> make, std::vector<std::uint8_t> brk) {
    auto m = std::search(sent.begin(), sent.end(), make.begin(), make.end());
    return m != sent.end() && std::search(m, sent.end(), brk.begin(), brk.end()) != sent.end();
  };
  EXPECT_TRUE(pressed({0x02}, {0x82}));  // Start: key 1
  EXPECT_TRUE(pressed({0xE0, 0x4D}, {0xE0, 0xCD}));
  EXPECT_TRUE(pressed({0xE0, 0x4B}, {0xE0, 0xCB}));
  EXPECT_TRUE(pressed({0x1D}, {0x9D}));
  ASSERT_GE(plan.sent_before_unplug, 2u);
  EXPECT_EQ(std::vector<std::uint8_t>(sent.begin() + static_cast<long>(plan.sent_before_unplug) - 2,
                                      sent.begin() + static_cast<long>(plan.sent_before_unplug)),
            (std::vector<std::uint8_t>{0xE0, 0x4D}));  // the held d-pad right
  EXPECT_EQ(std::vector<std::uint8_t>(sent.begin() + static_cast<long>(plan.sent_before_unplug),
                                      sent.end()),
            (std::vector<std::uint8_t>{0xE0, 0xCD}));  // let go as the pad went

  // The window: the wave at 4:3 in the middle, the border in DAC entry 0's colour.
  ASSERT_FALSE(plan.window.rgb.empty());
  std::string error;
  ASSERT_TRUE(host::write_png(dir.file("window.png"), plan.window, error)) << error;
  if (const char* keep = std::getenv("QV_KEEP_SHOTS")) {
    std::filesystem::copy_file(dir.file("window.png"), std::string(keep) + "/sdl-pad-window.png",
                               std::filesystem::copy_options::overwrite_existing);
  }
  EXPECT_EQ(plan.window.width, 640);
  EXPECT_EQ(plan.window.height, 480);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(plan.window.rgb[static_cast<std::size_t>(i)], plan.border[i]);
}

// ---- (d) a player's whole run: title, a lost campaign, the high scores, quit

// Keeps the process's standard output in a file while it lives.
struct StdoutToFile {
  explicit StdoutToFile(const std::string& path) : path(path) {
    std::fflush(stdout);
    saved = dup(1);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    close(fd);
  }
  ~StdoutToFile() {
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
  }
  std::string path;
  int saved;
};

TEST_F(Desktop, PlayerLosesACampaignAndQuits) {
  qvtest::Scratch dir;
  reset_probe();
  qv::waveprobe = &probe;
  host::Options o;
  o.scale = 2;
  int status = -1;
  const std::string out = dir.file("stdout.txt");
  std::atomic<bool> player_done{false};
  std::thread player([&] {
    auto key = [](const std::string& k, double hold = 0.1) {
      qvtest::sh("xdotool keydown " + k + " sleep " + std::to_string(hold) + " keyup " + k);
    };
    auto shot = [] {
      qvtest::sh("xdotool key F12");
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
    StdoutToFile capture(out);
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

// ---- (2) the picture: 4:3, letterboxed, the border in DAC entry 0 (VGA overscan)

std::atomic<bool> g_stop{false};
bool g_text = false;

// DAC entry 0 red; the left half white (15) in mode 13h or grey (7) in text
// mode, the right half blue (1).
int picture_program(int, char**) {
  if (g_text) {
    std::uint8_t* text = dos::mkfp(0xB800, 0);
    for (int i = 0; i < 80 * 25; ++i) {
      text[2 * i] = ' ';
      text[2 * i + 1] = i % 80 < 40 ? 0x70 : 0x10;
    }
  } else {
    dos::Regs r;
    r.ax = 0x0013;
    dos::int86(0x10, r);
    std::uint8_t* vram = dos::mkfp(0xA000, 0);
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) vram[y * 320 + x] = x < 160 ? 15 : 1;
    }
  }
  dos::outportb(0x3C8, 0);
  dos::outportb(0x3C9, 63);
  dos::outportb(0x3C9, 0);
  dos::outportb(0x3C9, 0);
  for (int i = 0; i < 70 * 20 && !g_stop; ++i) frames(1);
  return 0;
}

TEST_F(Desktop, PictureIsFourThreeWithTheOverscanBorder) {
  // Drawn by the CPU unless a GPU renderer is asked for; GL through llvmpipe
  // (all an X server of our own has) is given up for the CPU when only
  // probed for.
  const struct {
    bool text, no_border, integer, sharp;
    host::ViewRect picture;  // in an 800 x 480 window
    const char* renderer = "auto";
    int gpu_device = 0;
  } cases[] = {{false, false, false, false, {80, 0, 640, 480}},
               {false, true, false, false, {80, 0, 640, 480}},
               {false, false, false, true, {80, 0, 640, 480}},
               {false, false, true, false, {133, 40, 533, 400}},  // 2 rows a row, at 4:3
               {true, false, false, false, {80, 0, 640, 480}},    // 640 x 200 text at 4:3
               {true, false, true, false, {133, 40, 533, 400}},
               {false, false, false, false, {80, 0, 640, 480}, "gpu"},
               {true, false, true, false, {133, 40, 533, 400}, "gpu"},
               {false, false, false, false, {80, 0, 640, 480}, "auto", 1}};
  for (const auto& c : cases) {
    g_stop = false;
    g_text = c.text;
    host::Options o;
    o.scale = 2;
    o.no_sound = true;
    o.no_border = c.no_border;
    o.integer_scaling = c.integer;
    o.renderer = c.renderer;
    host::Image seen;
    host::Seams seams;
    seams.sharp_scaling = c.sharp ? 1 : 0;
    seams.gpu_device = c.gpu_device;
    std::string drawing;
    seams.drawing = [&](const std::string& how) { drawing = how; };
    seams.presented = [&](const host::Image& img) {
      if (img.width == 800 && img.height == 480) {  // only after the resize
        seen = img;
        g_stop = true;
      }
    };
    std::thread user([&] {
      const std::string w = qvtest::game_window();
      if (w.empty()) return;
      // Again until it shows, should the first be lost.
      for (int i = 0; i < 10 && !g_stop; ++i) {
        std::this_thread::sleep_for(300ms);
        qvtest::sh("xdotool windowsize --sync " + w + " 800 480");
        qvtest::wait_until([] { return g_stop.load(); }, 1s);
      }
    });
    qvtest::run_window(o, &picture_program, seams);
    user.join();
    ASSERT_EQ(seen.width, 800) << "no redraw at 800 x 480";
    auto px = [&](int x, int y) {
      const std::size_t i = (static_cast<std::size_t>(y) * 800 + static_cast<std::size_t>(x)) * 3;
      return std::array<int, 3>{seen.rgb[i], seen.rgb[i + 1], seen.rgb[i + 2]};
    };
    const std::array<int, 3> border =
        c.no_border ? std::array<int, 3>{0, 0, 0} : std::array<int, 3>{255, 0, 0};
    const host::ViewRect& p = c.picture;
    const int mid = p.y + p.h / 2;
    const std::array<int, 3> left =
        c.text ? std::array<int, 3>{170, 170, 170} : std::array<int, 3>{255, 255, 255};
    const std::array<int, 3> right = {0, 0, 170};
    SCOPED_TRACE(testing::Message() << "text " << c.text << " integer " << c.integer << " renderer "
                                    << c.renderer << " drawn by " << drawing);
    if (c.sharp || std::string(c.renderer) == "gpu") {
      EXPECT_NE(drawing, "cpu");
    } else {
      EXPECT_EQ(drawing, "cpu");
    }
    EXPECT_EQ(px(p.x - 1, mid), border);
    EXPECT_EQ(px(p.x + p.w, mid), border);
    EXPECT_EQ(px(p.x, mid), left);
    EXPECT_EQ(px(p.x + p.w / 2 - 1, mid), left);
    EXPECT_EQ(px(p.x + p.w / 2, mid), right);
    EXPECT_EQ(px(p.x + p.w - 1, mid), right);
    if (p.y > 0) {
      EXPECT_EQ(px(p.x + 10, p.y - 1), border);
      EXPECT_EQ(px(p.x + 10, p.y), left);
      EXPECT_EQ(px(p.x + 10, p.y + p.h - 1), left);
      EXPECT_EQ(px(p.x + 10, p.y + p.h), border);
    }
  }
}

// ---- the CPU redraws only what changed (pixels or colours), and the window
// still shows the whole frame

std::atomic<bool> g_moved{false};

// Step k of a moving picture: stripes of grey, a 16 x 16 block at (4k, 90)
// and one more dot each step, far from the block.
void moving_picture(int k, std::uint8_t* vram) {
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x)
      vram[y * 320 + x] = static_cast<std::uint8_t>(16 + (x / 8 + y / 5) % 16);
  }
  for (int y = 90; y < 106; ++y) {
    for (int x = 4 * k; x < 4 * k + 16; ++x)
      vram[y * 320 + x] = static_cast<std::uint8_t>(40 + k % 8);
  }
  for (int i = 0; i <= k; ++i) vram[(i * 7 % 80) * 320 + i * 5] = 4;
}

int moving_program(int, char**) {
  dos::Regs r;
  r.ax = 0x0013;
  dos::int86(0x10, r);
  for (int k = 0; k < 60; ++k) {
    moving_picture(k, dos::mkfp(0xA000, 0));
    frames(1);
  }
  // Then only colours change, one stripe's a frame (not the border's).
  for (int j = 0; j < 10; ++j) {
    dos::outportb(0x3C8, static_cast<std::uint8_t>(16 + j));
    dos::outportb(0x3C9, 63);
    dos::outportb(0x3C9, static_cast<std::uint8_t>(6 * j));
    dos::outportb(0x3C9, 0);
    frames(1);
  }
  g_moved = true;
  while (!g_stop) frames(1);
  return 0;
}

TEST_F(Desktop, RedrawingWhatChangedKeepsTheWholeFrame) {
  g_stop = false;
  host::Options o;
  o.scale = 2;
  o.no_sound = true;
  host::Seams seams;
  seams.gpu_device = 0;  // drawn by the CPU
  g_moved = false;
  std::mutex mu;
  host::Image last;
  int shown = 0;
  seams.presented = [&](const host::Image& img) {
    std::lock_guard lk(mu);
    last = img;
    ++shown;
  };
  std::thread user([&] {
    qvtest::wait_until([] { return g_moved.load(); }, 20s);
    std::this_thread::sleep_for(300ms);
    g_stop = true;
  });
  qvtest::run_window(o, &moving_program, seams);
  user.join();
  ASSERT_EQ(last.width, 640);
  ASSERT_EQ(last.height, 480);
  EXPECT_GT(shown, 30) << "not redrawn as it moved";
  std::vector<std::uint8_t> vram(64000);
  moving_picture(59, vram.data());
  auto dac = emu::default_palette_vga();
  for (std::size_t j = 0; j < 10; ++j) {
    dac[3 * (16 + j)] = 63;
    dac[3 * (16 + j) + 1] = static_cast<std::uint8_t>(6 * j);
    dac[3 * (16 + j) + 2] = 0;
  }
  const auto xmap = host::nearest_map(640, 320), ymap = host::nearest_map(480, 200);
  int wrong = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const std::size_t index = vram[static_cast<std::size_t>(
          ymap[static_cast<std::size_t>(y)] * 320 + xmap[static_cast<std::size_t>(x)])];
      const std::size_t at = (static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x)) * 3;
      for (std::size_t i = 0; i < 3; ++i)
        wrong += last.rgb[at + i] != host::dac8(dac[3 * index + i]);
    }
  }
  EXPECT_EQ(wrong, 0);
}

// ---- focus: keys let go when the window loses it; --pause-unfocused stops the PC

std::atomic<int> g_retraces{0};

// Counts retraces and records keys until told to stop.
int focus_program(int, char**) {
  const dos::Isr old = dos::getvect(9);
  dos::setvect(9, &record_key);
  while (!g_stop) {
    frames(1);
    ++g_retraces;
  }
  dos::setvect(9, old);
  return 0;
}

TEST_F(Desktop, FocusLossReleasesKeysAndCanPauseThePc) {
  for (const bool pause : {false, true}) {
    SCOPED_TRACE(pause ? "--pause-unfocused" : "running on unfocused");
    g_stop = false;
    g_retraces = 0;
    g_codes.clear();
    host::Options o;
    o.scale = 1;
    o.no_sound = true;
    o.pause_unfocused = pause;
    int before = 0, during = 0, after = 0;
    std::size_t unfocused_codes = 0;
    std::thread user([&] {
      const std::string w = qvtest::game_window();
      if (w.empty()) {
        g_stop = true;
        return;
      }
      focus(w);
      qvtest::sh("xdotool keydown Right");
      std::this_thread::sleep_for(500ms);
      before = g_retraces;
      // The root window takes the focus, the pointer off the game's window
      // (else its keys would still go there); the arrow stays down meanwhile.
      qvtest::sh("xdotool mousemove 0 0");
      qvtest::sh(
          "xdotool windowfocus --sync $(xwininfo -root | sed -n 's/.*Window id: \\([^ "
          "]*\\).*/\\1/p')");
      std::this_thread::sleep_for(1000ms);
      during = g_retraces - before;
      unfocused_codes = g_ncodes;
      focus(w);
      qvtest::sh("xdotool keyup Right");
      std::this_thread::sleep_for(500ms);
      after = g_retraces;
      g_stop = true;
    });
    qvtest::run_window(o, &focus_program, host::Seams{});
    user.join();
    // The break came with the focus loss, the arrow still down (with the PC
    // paused it may wait for the PC to go on). Should the X server send the
    // held key again once focused, it is down again until its break.
    const std::vector<std::uint8_t>& c = g_codes;
    if (pause) {
      // The PC may pause between any two codes of the break.
      EXPECT_TRUE(unfocused_codes >= 2 && unfocused_codes <= 4) << unfocused_codes;
    } else {
      EXPECT_EQ(unfocused_codes, 4u);
    }
    ASSERT_GE(c.size(), 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(c.begin(), c.begin() + 4),
              (std::vector<std::uint8_t>{0xE0, 0x4D, 0xE0, 0xCD}));
    if (c.size() > 4) {
      EXPECT_EQ(std::vector<std::uint8_t>(c.end() - 2, c.end()),
                (std::vector<std::uint8_t>{0xE0, 0xCD}));
      for (std::size_t i = 4; i + 2 < c.size(); i += 2) EXPECT_EQ(c[i + 1], 0x4D) << i;
    }
    EXPECT_GT(before, 20);
    EXPECT_GT(after - before - during, 10);  // running again once focused
    if (pause) {
      EXPECT_LE(during, 3) << "the PC went on in the background";
    } else {
      EXPECT_GT(during, 40);
    }
  }
}

// ---- (h) what the desktop must not lose or follow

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
TEST_F(Desktop, ClosingAfterTheNameKeepsTheScore) {
  for (const char* how : {"window closed", "SIGTERM", "SIGINT"}) {
    SCOPED_TRACE(how);
    qvtest::Scratch dir(false);
    bool saved = false, skipped = false;
    std::thread player([&] {
      const std::string w = qvtest::game_window();
      if (w.empty()) return;
      std::this_thread::sleep_for(300ms);
      xdo(w, "type Al");
      qvtest::sh("xdotool key Return");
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
TEST_F(Desktop, ScreenshotNeverFollowsALink) {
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

// ---- the host's pause and volume, drawn over the picture

namespace {

// White pixels (the overlays' ink) in rows [y0, y1) of a window picture.
int white_in(const host::Image& img, int y0, int y1) {
  int n = 0;
  for (int y = std::max(0, y0); y < std::min(img.height, y1); ++y)
    for (int x = 0; x < img.width; ++x) {
      const std::uint8_t* p = &img.rgb[static_cast<std::size_t>((y * img.width + x) * 3)];
      n += p[0] == 255 && p[1] == 255 && p[2] == 255;
    }
  return n;
}

void keep_shot(const host::Image& img, const char* name) {
  const char* keep = std::getenv("QV_KEEP_SHOTS");
  std::string error;
  if (keep) {
    EXPECT_TRUE(host::write_png(std::string(keep) + "/" + name, img, error)) << error;
  }
}

}  // namespace

// F9 stops the PC: no retrace passes and no key typed meanwhile reaches it;
// "PAUSED" shows over the picture until F9 again.
TEST_F(Desktop, PauseStopsThePcAndSaysSo) {
  g_stop = false;
  g_retraces = 0;
  g_codes.clear();
  host::Options o;
  o.scale = 2;
  o.no_sound = true;
  std::mutex mu;
  host::Image last;
  host::Seams seams;
  seams.presented = [&](const host::Image& img) {
    std::lock_guard lk(mu);
    last = img;
  };
  auto shown = [&] {
    std::lock_guard lk(mu);
    return last;
  };
  int before = 0, paused_at = 0, paused_end = 0, after = 0;
  host::Image during, resumed;
  std::thread user([&] {
    const std::string w = qvtest::game_window();
    if (w.empty()) {
      g_stop = true;
      return;
    }
    focus(w);
    std::this_thread::sleep_for(500ms);
    before = g_retraces;
    qvtest::sh("xdotool key F9");
    std::this_thread::sleep_for(300ms);
    paused_at = g_retraces;
    qvtest::sh("xdotool key a sleep 0.2 keydown Right sleep 0.6 keyup Right");
    std::this_thread::sleep_for(300ms);
    paused_end = g_retraces;
    during = shown();
    qvtest::sh("xdotool key F9");
    std::this_thread::sleep_for(600ms);
    after = g_retraces;
    resumed = shown();
    g_stop = true;
  });
  qvtest::run_window(o, &focus_program, seams);
  user.join();
  EXPECT_GT(before, 20);
  EXPECT_LE(paused_end - paused_at, 1) << "the PC ran on while paused";
  EXPECT_GT(after - paused_end, 20) << "the PC did not go on";
  EXPECT_TRUE(g_codes.empty()) << "a key reached the paused PC";
  ASSERT_EQ(during.width, 640);
  // "PAUSED" in the middle third of the window, gone once resumed.
  EXPECT_GT(white_in(during, 160, 320), 200);
  EXPECT_EQ(white_in(during, 0, 160) + white_in(during, 320, 480), 0);
  EXPECT_EQ(white_in(resumed, 0, 480), 0);
  keep_shot(during, "sdl-paused.png");
}

// The title with F7 twice (the volume at 80%) and then F9: each shows over
// the picture, never in the PC's frame buffer.
TEST_F(Desktop, VolumeAndPauseShowOverTheTitle) {
  qvtest::Scratch dir;
  host::Options o;
  o.scale = 2;
  std::mutex mu;
  host::Image last;
  std::vector<std::uint8_t> vram, vram_before;
  host::Seams seams;
  seams.presented = [&](const host::Image& img) {
    std::lock_guard lk(mu);
    last = img;
  };
  seams.tick = [&](const emu::Screen& s, std::uint64_t elapsed) {
    std::lock_guard lk(mu);
    if (s.vram) vram.assign(s.vram, s.vram + 64000);
    if (elapsed > 40'000'000) {
      SDL_Event q{};
      q.type = SDL_QUIT;
      SDL_PushEvent(&q);
    }
  };
  auto shown = [&] {
    std::lock_guard lk(mu);
    return std::make_pair(last, vram);
  };
  host::Image title, volume, gone, paused;
  std::vector<std::uint8_t> vram_volume, vram_paused;
  std::thread user([&] {
    const std::string w = qvtest::game_window();
    if (w.empty()) return;
    std::this_thread::sleep_for(7s);  // the title faded in
    focus(w);
    std::tie(title, vram_before) = shown();
    qvtest::sh("xdotool key F7 sleep 0.1 key F7");
    std::this_thread::sleep_for(300ms);
    std::tie(volume, vram_volume) = shown();
    std::this_thread::sleep_for(2s);
    gone = shown().first;
    qvtest::sh("xdotool key F9");
    std::this_thread::sleep_for(400ms);
    std::tie(paused, vram_paused) = shown();
    qvtest::sh("xdotool key F9 sleep 0.2 key 3");
  });
  qvtest::run_window(o, &qv::main, seams);
  user.join();
  ASSERT_EQ(title.width, 640);
  const int top = white_in(title, 0, 100);
  EXPECT_GT(white_in(volume, 0, 100), top + 200) << "no volume notice";
  EXPECT_EQ(white_in(gone, 0, 100), top) << "the notice stayed";
  EXPECT_GT(white_in(paused, 160, 320), white_in(title, 160, 320) + 200) << "no PAUSED";
  EXPECT_EQ(vram_volume, vram_before);
  EXPECT_EQ(vram_paused, vram_before);
  keep_shot(volume, "sdl-volume.png");
  keep_shot(paused, "sdl-title-paused.png");
}

// ---- the pad alone, extra keys from the settings, the pointer

// The pad's left shoulder opens the host's key picker: the d-pad moves its
// highlight, A types the key (3), B closes it; Z, bound to Ctrl in the
// settings, fires while the program holds the keyboard. The pointer hides
// once still over the game and shows again when it moves.
TEST_F(Desktop, PadPickerExtraKeysAndThePointer) {
  g_codes.clear();
  host::Options o;
  o.scale = 2;
  o.no_sound = true;
  host::Settings player;
  player.keys.push_back({0x1D, "Z", 7});
  qvtest::VirtualPad pad;
  std::mutex mu;
  host::Image picker_shown;
  bool attached = false, hidden = false, shown_again = false;
  int step = 0, held = -1;
  std::uint64_t at = 0;
  std::atomic<bool> moved{false};
  host::Seams seams;
  seams.presented = [&](const host::Image& img) {
    std::lock_guard lk(mu);
    if (step >= 2 && step < 5) picker_shown = img;
  };
  seams.tick = [&](const emu::Screen&, std::uint64_t now) {
    auto after = [&](std::uint64_t us) { return now - at > us; };
    auto next = [&] {
      ++step;
      at = now;
    };
    // A button held for a tick or more: SDL reads the virtual pad's state.
    auto press = [&](int b) {
      pad.button(b, true);
      held = b;
      next();
    };
    std::lock_guard lk(mu);
    if (held >= 0 && after(80'000)) {
      pad.button(held, false);
      held = -1;
    }
    if (step == 0 && after(1'500'000)) {
      attached = pad.attach();
      next();
    } else if (step == 1 && after(500'000)) {
      press(SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    } else if ((step == 2 || step == 3) && after(200'000)) {
      press(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);  // 1 -> 2 -> 3
    } else if (step == 4 && after(200'000)) {
      press(SDL_CONTROLLER_BUTTON_A);
    } else if (step == 5 && after(200'000)) {
      press(SDL_CONTROLLER_BUTTON_B);  // the picker closed
    } else if (step == 6 && after(1'800'000)) {
      hidden = SDL_ShowCursor(SDL_QUERY) == SDL_DISABLE;
      next();
    } else if (step == 7 && moved && after(300'000)) {
      shown_again = SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE;
      next();
    }
    if (now > 30'000'000) {
      SDL_Event q{};
      q.type = SDL_QUIT;
      SDL_PushEvent(&q);
    }
  };
  std::thread user([&] {
    const std::string w = qvtest::game_window();
    if (w.empty()) return;
    focus(w);
    qvtest::sh("xdotool mousemove --window " + w + " 300 200");
    std::this_thread::sleep_for(300ms);
    qvtest::sh("xdotool key z");
    // The pointer left still over the window until it has been looked at.
    qvtest::wait_until(
        [&] {
          std::lock_guard lk(mu);
          return step >= 7;
        },
        20s);
    qvtest::sh("xdotool mousemove --window " + w + " 320 220");
    moved = true;
    qvtest::wait_until(
        [&] {
          std::lock_guard lk(mu);
          return step >= 8;
        },
        5s);
    qvtest::sh("xdotool key Escape");
  });
  qvtest::Scratch dir(false);  // where the window is written on quit
  const int status = qvtest::run_window(o, &key_program, seams, player, dir.file("test.conf"));
  user.join();
  ASSERT_TRUE(attached) << SDL_GetError();
  EXPECT_EQ(status, 7);
  // Z as Ctrl (and nothing of its own), then the picker's 3 and Esc.
  EXPECT_EQ(g_codes, (std::vector<std::uint8_t>{0x1D, 0x9D, 0x04, 0x84, 0x01, 0x81}));
  // The picker's highlight, drawn by the host, over the bottom of the window.
  int marked = 0;
  for (std::size_t i = 0; i + 2 < picker_shown.rgb.size(); i += 3)
    marked += picker_shown.rgb[i] == 40 && picker_shown.rgb[i + 1] == 80 &&
              picker_shown.rgb[i + 2] == 200;
  EXPECT_GT(marked, 100);
  keep_shot(picker_shown, "sdl-pad-picker.png");
  EXPECT_TRUE(hidden) << "the pointer stayed over the game";
  EXPECT_TRUE(shown_again) << "the pointer did not come back";
}

// The settings file through the game itself: written on first start, its
// bad lines named, the window's size and the volume kept on quit and the
// size restored, unless --scale asks otherwise.
TEST_F(Desktop, SettingsFileKeepsTheWindow) {
  qvtest::Scratch dir;
  const std::string conf = std::string(std::getenv("XDG_CONFIG_HOME")) + "/quorvane/quorvane.conf";
  auto geometry = [](const std::string& w) {
    return qvtest::sh("xdotool getwindowgeometry " + w + " | sed -n 's/.*Geometry: //p'");
  };
  {
    GameRun game = start_game({"--no-sound"});
    const std::string w = qvtest::game_window();
    ASSERT_FALSE(w.empty());
    ASSERT_TRUE(title_up(game.out));
    qvtest::sh("xdotool windowsize --sync " + w + " 700 525");
    std::this_thread::sleep_for(300ms);
    focus(w);
    qvtest::sh("xdotool key F7 sleep 0.2 key 3");
    ASSERT_EQ(wait_exit(game.pid, 20s), 0);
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
    qvtest::sh("xdotool key 3");
    ASSERT_EQ(wait_exit(game.pid, 20s), 0);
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
TEST_F(Desktop, TooBigAScaleIsClampedAndNoAudioIsSaid) {
  qvtest::Scratch dir;
  setenv("SDL_AUDIODRIVER", "alsa", 1);
  GameRun game = start_game({"--scale", "16"});
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const std::string w = qvtest::game_window();
  ASSERT_FALSE(w.empty());
  ASSERT_TRUE(title_up(game.out));
  // Xvfb's screen is 1280 x 1024: 3 x 320 by 3 x 240 fits with room for a frame.
  EXPECT_EQ(qvtest::sh("xdotool getwindowgeometry " + w + " | sed -n 's/.*Geometry: //p'"),
            "960x720\n");
  focus(w);
  qvtest::sh("xdotool key 3");
  ASSERT_EQ(wait_exit(game.pid, 20s), 0);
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
