// The game's own binary in a window, watched only from outside: CPU from
// /proc over a stretch of its wave or story, the X server's CPU over the same
// stretch, the anchor (DOSBox on our retrace-wait program, on an X server of
// its own) over the same seconds, start-up to the first frame in the window,
// and the peak resident set.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "bench.h"
#include "support/process.h"
#include "xclient.h"

namespace bench {

namespace {

void sleep_s(double s) {
  std::this_thread::sleep_for(std::chrono::microseconds(std::llround(s * 1e6)));
}

// A window that shows more than one colour: something has been drawn in it.
bool drawn(XClient& x, unsigned long w) {
  int ww = 0, wh = 0;
  host::Image im;
  if (!x.viewable(w) || !x.size(w, ww, wh) || !x.grab(w, 0, 0, ww, wh, im)) return false;
  for (std::size_t i = 3; i < im.rgb.size(); ++i)
    if (im.rgb[i] != im.rgb[i % 3]) return true;
  return false;
}

struct Child {
  pid_t pid = -1;
  rusage ru{};
  bool reaped = false;
  void stop() {
    if (pid <= 0 || reaped) return;
    kill(pid, SIGKILL);
    int status = 0;
    wait4(pid, &status, 0, &ru);
    reaped = true;
  }
  ~Child() { stop(); }
};

}  // namespace

double process_cpu_s(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const auto close = all.rfind(')');
  if (close == std::string::npos) return std::nan("");
  std::istringstream rest(all.substr(close + 2));
  std::string field;
  double t = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i)
    if (i == 14 || i == 15) t += std::stod(field);
  return t / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double process_wakes(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  double n = 0;
  bool any = false;
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream f(task.path() / "status");
    std::string line;
    while (std::getline(f, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
          line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
        n += std::stod(line.substr(line.find(':') + 1));
        any = true;
      }
    }
  }
  return any ? n : std::nan("");
}

bool Anchor::start(const std::string& com, const std::string& home) {
  // A few tries: on a machine shared with other X servers, one may come up
  // that its first client cannot reach.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (server.pid > 0) {
      kill(server.pid, SIGTERM);
      waitpid(server.pid, nullptr, 0);
      server.pid = -1;
    }
    if (!server.start("/usr/bin/Xvfb")) continue;
    // The player's DOSBox as it comes: its default configuration, written on
    // first use into a home of its own.
    pid = qvproc::spawn({"/usr/bin/dosbox", com, "-exit"}, "bench-runs/dosbox.log", "",
                        {"DISPLAY=" + server.display, "SDL_AUDIODRIVER=dummy", "HOME=" + home});
    if (pid < 0) return false;
    sleep_s(3);  // past its start-up
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == 0) return true;
    pid = -1;
  }
  return false;
}

Anchor::~Anchor() {
  if (pid > 0) {
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
  }
}

OutsideRun outside_run(const OutsideSetup& setup, Anchor& anchor) {
  OutsideRun r;
  qvproc::Xvfb server, floor_server;
  XClient x;
  if (!server.start("/usr/bin/Xvfb", kScreen) || !floor_server.start("/usr/bin/Xvfb", kScreen) ||
      !x.open(server.display))
    return r;
  x.pointer_to(x.screen_w() / 2, x.screen_h() / 2);  // no window manager: focus follows the pointer
  const std::string tag = live_tag(setup.scenario, setup.scale, setup.crt);
  // A home of its own, empty: no player's settings reach the run.
  const std::string home = setup.home + "/" + tag;
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  std::filesystem::create_directories(home + "/config/quorvane", ec);
  // A settings file there, saying nothing: no first start's keys card to
  // take the first key typed.
  std::ofstream(home + "/config/quorvane/quorvane.conf") << "[display]\n";
  const std::vector<std::string> env = {"DISPLAY=" + server.display, "SDL_AUDIODRIVER=dummy",
                                        "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                                        "XDG_DATA_HOME=" + home + "/data"};
  Child child, floor;
  const std::int64_t t0 = steady_ns();
  std::vector<std::string> argv = {setup.game, "--scale", std::to_string(setup.scale)};
  if (setup.crt) argv.push_back("--crt");
  child.pid = qvproc::spawn(argv, "bench-runs/outside-" + tag + ".log", "", env);
  if (child.pid < 0) return r;

  // Start-up: exec to the first update of the window's pixels once it is
  // shown, heard through Damage (the window is watched from when it is made,
  // before it is shown; X paints nothing of its own into it).
  unsigned long w = 0;
  while (!(w = x.find("Quorvane"))) {
    if (steady_ns() - t0 > 10'000'000'000) return r;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (!x.watch_damage(w)) return r;
  for (;;) {
    if (steady_ns() - t0 > 10'000'000'000) return r;
    if (x.wait_damage(100) && x.viewable(w)) {
      r.startup_ms = static_cast<double>(steady_ns() - t0) / 1e6;
      break;
    }
  }
  r.first_drawn = drawn(x, w);
  auto at = [&](double s) {
    const double left = s - static_cast<double>(steady_ns() - t0) / 1e9;
    if (left > 0) sleep_s(left);
  };
  // The floor from where the scenario's pictures begin, at the game's size.
  auto start_floor = [&] {
    int ww = 0, wh = 0;
    x.size(w, ww, wh);
    std::vector<std::string> floor_argv = {setup.floor, setup.trace,
                                           std::to_string(ww) + "x" + std::to_string(wh)};
    if (setup.crt) floor_argv.push_back("--crt");  // the floor draws the look too
    floor.pid = qvproc::spawn(floor_argv, "bench-runs/floor-" + tag + ".log", "",
                              {"DISPLAY=" + floor_server.display, "SDL_AUDIODRIVER=dummy"});
  };

  // Typed ahead, as in the live runs: the title reads them once it is up.
  at(0.5);
  double from = 0;
  if (setup.scenario == Scenario::wave) {
    x.tap("g");  // god mode
    x.tap("w");  // the warp screen
    at(10);
    for (int i = 0; i < 35; ++i) {
      x.tap("Right");
      sleep_s(0.03);
    }
    x.tap("Return");  // rung 36: eight zebs
    start_floor();
    from = static_cast<double>(steady_ns() - t0) / 1e9 + 2;
  } else {
    x.tap("2");
    start_floor();
    from = 7;
  }
  if (floor.pid < 0) return r;
  at(from);
  const double g0 = process_cpu_s(child.pid), s0 = process_cpu_s(server.pid);
  const double f0 = process_cpu_s(floor.pid), fs0 = process_cpu_s(floor_server.pid);
  const double a0 = process_cpu_s(anchor.pid), as0 = process_cpu_s(anchor.server.pid);
  const double gw0 = process_wakes(child.pid), fw0 = process_wakes(floor.pid);
  const std::int64_t w0 = steady_ns();
  at(from + setup.seconds);
  const double wall = static_cast<double>(steady_ns() - w0) / 1e9;
  r.game = (process_cpu_s(child.pid) - g0) / wall;
  r.server = (process_cpu_s(server.pid) - s0) / wall;
  r.floor = (process_cpu_s(floor.pid) - f0) / wall;
  r.floor_server = (process_cpu_s(floor_server.pid) - fs0) / wall;
  r.anchor = (process_cpu_s(anchor.pid) - a0) / wall;
  r.anchor_server = (process_cpu_s(anchor.server.pid) - as0) / wall;
  r.game_wakes = (process_wakes(child.pid) - gw0) / wall;
  r.floor_wakes = (process_wakes(floor.pid) - fw0) / wall;
  x.size(w, r.width, r.height);
  // A look at what was measured, once the stretch is over.
  host::Image shot;
  if (x.grab(w, 0, 0, r.width, r.height, shot)) {
    std::string error;
    host::write_png("bench-runs/outside-" + tag + ".png", shot, error);
  }
  int status = 0;
  r.ok = waitpid(child.pid, &status, WNOHANG) == 0 && waitpid(floor.pid, &status, WNOHANG) == 0 &&
         std::isfinite(r.game) && std::isfinite(r.floor) && std::isfinite(r.anchor);
  floor.stop();
  child.stop();
  r.maxrss_mb = static_cast<double>(child.ru.ru_maxrss) / 1024.0;
  return r;
}

}  // namespace bench
