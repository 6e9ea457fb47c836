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

OutsideRun outside_run(const std::string& game, Scenario scenario, Anchor& anchor, double seconds) {
  OutsideRun r;
  qvproc::Xvfb server;
  XClient x;
  if (!server.start("/usr/bin/Xvfb") || !x.open(server.display)) return r;
  x.pointer_to(x.screen_w() / 2, x.screen_h() / 2);  // no window manager: focus follows the pointer
  const std::string tag = scenario == Scenario::wave ? "wave" : "story";
  Child child;
  const std::int64_t t0 = steady_ns();
  child.pid = qvproc::spawn({game}, "bench-runs/outside-" + tag + ".log", "",
                            {"DISPLAY=" + server.display, "SDL_AUDIODRIVER=dummy"});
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

  // Typed ahead, as in the live runs: the title reads them once it is up.
  at(0.5);
  double from = 0;
  if (scenario == Scenario::wave) {
    x.tap("g");  // god mode
    x.tap("w");  // the warp screen
    at(10);
    for (int i = 0; i < 35; ++i) {
      x.tap("Right");
      sleep_s(0.03);
    }
    x.tap("Return");  // rung 36: eight zebs
    from = static_cast<double>(steady_ns() - t0) / 1e9 + 2;
  } else {
    x.tap("2");
    from = 7;
  }
  at(from);
  const double g0 = process_cpu_s(child.pid), s0 = process_cpu_s(server.pid);
  const double a0 = process_cpu_s(anchor.pid), as0 = process_cpu_s(anchor.server.pid);
  const std::int64_t w0 = steady_ns();
  at(from + seconds);
  const double wall = static_cast<double>(steady_ns() - w0) / 1e9;
  r.game = (process_cpu_s(child.pid) - g0) / wall;
  r.server = (process_cpu_s(server.pid) - s0) / wall;
  r.anchor = (process_cpu_s(anchor.pid) - a0) / wall;
  r.anchor_server = (process_cpu_s(anchor.server.pid) - as0) / wall;
  // A look at what was measured, once the stretch is over.
  int ww = 0, wh = 0;
  host::Image shot;
  if (x.size(w, ww, wh) && x.grab(w, 0, 0, ww, wh, shot)) {
    std::string error;
    host::write_png("bench-runs/outside-" + tag + ".png", shot, error);
  }
  int status = 0;
  r.ok =
      waitpid(child.pid, &status, WNOHANG) == 0 && std::isfinite(r.game) && std::isfinite(r.anchor);
  child.stop();
  r.maxrss_mb = static_cast<double>(child.ru.ru_maxrss) / 1024.0;
  return r;
}

}  // namespace bench
