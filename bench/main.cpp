// qv_bench: speed, CPU use, frame pacing, input and sound latency, start-up
// time and memory of the game, each beside its goal. Run from the build
// folder (the game's data files are read from the current directory); writes
// bench-results.json there.
//
// The live figures come from child processes (this program again, with
// --child) that run the game in a real window on an X server of our own.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bench.h"
#include "support/process.h"

namespace bench {
namespace {

constexpr double kStopwatchFrameUs = 18544;  // 19 ticks of 976 us: the wave's frame

std::string fmt(double v) {
  char buf[32];
  if (!std::isfinite(v)) return "n/a";
  const double a = std::fabs(v);
  std::snprintf(buf, sizeof buf,
                a >= 100  ? "%.0f"
                : a >= 10 ? "%.1f"
                : a >= 1  ? "%.2f"
                          : "%.3f",
                v);
  return buf;
}

// CPU seconds a process has used so far (0 when it cannot be read).
double process_cpu_s(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const auto close = all.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(all.substr(close + 2));
  std::string field;
  double t = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i)
    if (i == 14 || i == 15) t += std::stod(field);
  return t / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct LiveRun {
  bool ok = false;
  double server_share = 0;  // the X server's CPU over the run's life
  Samples samples;
  double maxrss_mb = 0;
  double startup_ms = 0;
  std::string startup_parts;
  std::string log;
};

Samples read_samples(const std::string& path) {
  Samples s;
  std::ifstream f(path);
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string name;
    in >> name;
    auto& v = s[name];
    double x;
    while (in >> x) v.push_back(x);
  }
  return s;
}

// The software renderer with no GL for the window's surface: no GL driver
// loaded at all.
const std::vector<std::string> kNoGl = {"SDL_RENDER_DRIVER=software",
                                        "SDL_FRAMEBUFFER_ACCELERATION=0"};

LiveRun live(const std::string& self, const qvproc::Xvfb& x, const std::string& scenario, bool spin,
             const std::vector<std::string>& extra_env = {}) {
  LiveRun r;
  const std::string tag = scenario + (spin ? "-spin" : "") + (extra_env.empty() ? "" : "-nogl");
  mkdir("bench-runs", 0755);  // each run's samples and console, kept for a look
  const std::string out = "bench-runs/" + tag + ".txt", log = "bench-runs/" + tag + ".log";
  std::remove(out.c_str());
  std::vector<std::string> argv = {self, "--child", scenario, out};
  if (spin) argv.push_back("--spin");
  const std::int64_t spawned = steady_ns();
  std::vector<std::string> env = {"DISPLAY=" + x.display, "SDL_AUDIODRIVER=dummy"};
  const double server0 = process_cpu_s(x.pid);
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  const pid_t pid = qvproc::spawn(argv, log, "", env);
  if (pid < 0) return r;
  int status = 0;
  rusage ru{};
  for (int waited = 0;; waited += 50) {
    const pid_t w = wait4(pid, &status, WNOHANG, &ru);
    if (w == pid) break;
    if (waited > 200'000) {
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &ru);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const double lived = static_cast<double>(steady_ns() - spawned) / 1e9;
  r.server_share = (process_cpu_s(x.pid) - server0) / lived;
  r.samples = read_samples(out);
  r.log = log;
  r.maxrss_mb = static_cast<double>(ru.ru_maxrss) / 1024.0;
  const auto& first = r.samples["first_retrace_wait_ns"];
  if (!first.empty() && first[0] > 0) {
    const double t0 = static_cast<double>(spawned);
    r.startup_ms = (first[0] - t0) / 1e6;
    const auto& child = r.samples["child_start_ns"];
    const auto& program = r.samples["program_start_ns"];
    if (!child.empty() && !program.empty()) {
      r.startup_parts = "exec and libraries " + fmt((child[0] - t0) / 1e6) +
                        " ms, window and sound " + fmt((program[0] - child[0]) / 1e6) +
                        " ms, the game's start-up " + fmt((first[0] - program[0]) / 1e6) + " ms";
    }
  }
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !r.samples["ok"].empty() &&
         r.samples["ok"][0] == 1;
  if (!r.ok)
    std::fprintf(stderr, "qv_bench: the live %s run failed; see %s\n", tag.c_str(), log.c_str());
  return r;
}

double cpu_share(LiveRun& r) {
  const auto& c = r.samples["cpu_s"];
  const auto& w = r.samples["wall_s"];
  if (c.empty() || w.empty() || w[0] <= 0) return std::nan("");
  return c[0] / w[0];
}

// ---- the table

struct Row {
  std::string figure;
  double value;
  std::string unit;
  double goal;
  bool at_least;  // the goal is a floor (else a ceiling)
  std::string note;
  bool met() const { return std::isfinite(value) && (at_least ? value >= goal : value < goal); }
  double ratio() const { return value / goal; }
};

// One group of the run's threads as a share of a core.
double thread_share(LiveRun& r, const std::string& group) {
  const auto& w = r.samples["wall_s"];
  const auto& v = r.samples["threads_" + group];
  if (w.empty() || v.empty() || w[0] <= 0) return std::nan("");
  return v[0] / w[0];
}

// The run's threads as shares of a core: the PC, the window (event thread:
// drawing and presenting), the GL driver's workers, the audio callback.
std::string thread_shares(LiveRun& r) {
  const auto& w = r.samples["wall_s"];
  if (w.empty() || w[0] <= 0) return "n/a";
  std::string out;
  for (const char* g : {"pc", "window", "gl", "audio", "other"}) {
    const auto& v = r.samples[std::string("threads_") + g];
    if (v.empty()) continue;
    if (!out.empty()) out += ", ";
    out += std::string(g) + " " + fmt(100 * v[0] / w[0]) + " %";
  }
  return out;
}

std::string json_str(const std::string& s) {
  std::string o = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') o += '\\';
    o += c;
  }
  return o + "\"";
}

std::string json_num(double v) {
  if (!std::isfinite(v)) return "null";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

std::string cpu_model() {
  std::ifstream f("/proc/cpuinfo");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("model name", 0) == 0) {
      const auto colon = line.find(':');
      return colon == std::string::npos ? line : line.substr(colon + 2);
    }
  }
  return "unknown";
}

void report(const std::vector<Row>& rows, const std::vector<std::string>& notes) {
  const std::string machine = std::to_string(std::thread::hardware_concurrency()) +
                              " CPUs (nproc " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) +
                              "), " + cpu_model();
  std::printf("\nQuorvane benchmark on %s\n\n", machine.c_str());
  std::printf("%-48s %12s %12s %8s  %s\n", "figure", "value", "goal", "ratio", "");
  std::printf("%s\n", std::string(90, '-').c_str());
  for (const Row& r : rows) {
    const std::string v = fmt(r.value) + " " + r.unit;
    const std::string g = std::string(r.at_least ? ">= " : "< ") + fmt(r.goal) + " " + r.unit;
    std::printf("%-48s %12s %12s %8s  %s\n", r.figure.c_str(), v.c_str(), g.c_str(),
                fmt(r.ratio()).c_str(), r.met() ? "ok" : "MISSED");
  }
  std::printf("\n");
  for (const auto& n : notes) std::printf("  %s\n", n.c_str());

  std::ofstream j("bench-results.json");
  j << "{\n  \"machine\": {\"nproc\": " << sysconf(_SC_NPROCESSORS_ONLN)
    << ", \"cpu\": " << json_str(cpu_model()) << "},\n  \"rows\": [\n";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    j << "    {\"figure\": " << json_str(r.figure) << ", \"value\": " << json_num(r.value)
      << ", \"unit\": " << json_str(r.unit) << ", \"goal\": " << json_num(r.goal)
      << ", \"goal_is\": " << json_str(r.at_least ? "at least" : "under")
      << ", \"ratio\": " << json_num(r.ratio()) << ", \"met\": " << (r.met() ? "true" : "false")
      << ", \"note\": " << json_str(r.note) << "}" << (i + 1 < rows.size() ? "," : "") << "\n";
  }
  j << "  ],\n  \"notes\": [";
  for (std::size_t i = 0; i < notes.size(); ++i)
    j << (i ? ", " : "") << "\n    " << json_str(notes[i]);
  j << "\n  ]\n}\n";
  std::printf("\nwritten: bench-results.json\n");
}

std::vector<double> intervals(const std::vector<double>& starts) {
  std::vector<double> d;
  for (std::size_t i = 1; i < starts.size(); ++i) d.push_back(starts[i] - starts[i - 1]);
  return d;
}

Speed best_of(Speed (*run)(), int n) {
  Speed best;
  for (int i = 0; i < n; ++i) {
    const Speed s = run();
    if (s.ratio() > best.ratio()) best = s;
  }
  return best;
}

double p99_deviation(LiveRun& r) {
  std::vector<double> d;
  for (double v : intervals(r.samples["frame_starts"]))
    d.push_back(std::fabs(v - kStopwatchFrameUs));
  return percentile(d, 99);
}

bool data_here() {
  for (const char* f : {"qorvan.spr", "qorvan.scn"}) {
    if (access(f, R_OK) != 0) {
      std::fprintf(stderr, "qv_bench: no %s here; run it from the build folder\n", f);
      return false;
    }
  }
  return true;
}

void headless_rows(std::vector<Row>& rows) {
  std::printf("headless runs...\n");
  std::fflush(stdout);
  const Speed wave = best_of(&headless_wave, 5);
  const Speed story = best_of(&headless_story, 5);
  rows.push_back({"headless speed: wave of 8 zebs (" + std::to_string(wave.frames) + " frames)",
                  wave.ratio(), "x", 500, true, "machine time over wall time, best of 5"});
  rows.push_back({"headless speed: story page (" + std::to_string(story.frames) + " frames)",
                  story.ratio(), "x", 500, true, "from the start of typing, best of 5"});
  rows.push_back({"script load: 200,000 lines in descending time", script_load_s(200000), "s", 1,
                  false, "each line's keys sorted into place"});
}

// The headless figures alone, with no X server and no children.
int headless_only() {
  if (!data_here()) return 2;
  std::vector<Row> rows;
  std::vector<std::string> notes;
  headless_rows(rows);
  for (const Row& r : rows)
    if (!r.note.empty()) notes.push_back(r.figure + ": " + r.note);
  report(rows, notes);
  return 0;
}

int parent(const std::string& self) {
  if (!data_here()) return 2;
  std::vector<Row> rows;
  std::vector<std::string> notes;
  headless_rows(rows);

  qvproc::Xvfb x;
  if (!x.start("/usr/bin/Xvfb")) {
    std::fprintf(stderr, "qv_bench: cannot start Xvfb\n");
    return 2;
  }
  std::printf(
      "live runs on display %s: a wave (about 35 s) and the story (%.0f s), each also with\n"
      "spinning waits, then the wave with SDL's software renderer...\n",
      x.display.c_str(), kStorySeconds);
  std::fflush(stdout);
  LiveRun lw = live(self, x, "wave", false);
  LiveRun lws = live(self, x, "wave", true);
  LiveRun ls = live(self, x, "story", false);
  LiveRun lss = live(self, x, "story", true);
  LiveRun ln = live(self, x, "wave", false, kNoGl);

  const double cw = cpu_share(lw), cws = cpu_share(lws);
  const double cs = cpu_share(ls), css = cpu_share(lss);
  rows.push_back(
      {"CPU, live wave", 100 * cw, "%", 5, false, "CPU over wall time of the whole process"});
  rows.push_back({"CPU, live wave, share of the spinning baseline", cw / cws, "", 0.05, false,
                  "baseline " + fmt(100 * cws) + " %"});
  rows.push_back({"CPU, live story (" + fmt(kStorySeconds) + " s, not a minute)", 100 * cs, "%", 5,
                  false, "CPU over wall time of the whole process"});
  rows.push_back({"CPU, live story, share of the spinning baseline", cs / css, "", 0.05, false,
                  "baseline " + fmt(100 * css) + " %"});
  // The PC's own thread, where the game's waits sleep or spin.
  for (auto [name, run, base] :
       {std::tuple<const char*, LiveRun*, LiveRun*>{"wave", &lw, &lws}, {"story", &ls, &lss}}) {
    const double pc = thread_share(*run, "pc"), pcs = thread_share(*base, "pc");
    rows.push_back({std::string("CPU, live ") + name + ", the PC's thread alone", 100 * pc, "%", 5,
                    false,
                    fmt(pc / pcs) + " of the spinning baseline's (" + fmt(100 * pcs) + " %)"});
  }

  const auto iv = intervals(lw.samples["frame_starts"]);
  rows.push_back({"frame pacing, wave: mean error (" + std::to_string(iv.size()) + " frames)",
                  std::fabs(mean(iv) - kStopwatchFrameUs), "us", 50, false,
                  "mean interval " + fmt(mean(iv)) + " us against 18,544"});
  rows.push_back({"frame pacing, wave: p99 deviation", p99_deviation(lw), "us", 1000, false, ""});

  const auto& kw = lw.samples["key_wave"];
  const auto& kf = lw.samples["key_fade"];
  rows.push_back({"input latency, wave: p99 (" + std::to_string(kw.size()) + " keys)",
                  percentile(kw, 99) / 1000, "ms", 2, false,
                  "host queue to kbint's flag; median " + fmt(percentile(kw, 50) / 1000) + " ms"});
  rows.push_back({"input latency, fade: p99 (" + std::to_string(kf.size()) + " keys)",
                  percentile(kf, 99) / 1000, "ms", 2, false,
                  "host queue to kbint's flag; median " + fmt(percentile(kf, 50) / 1000) + " ms"});

  const auto& snd = lw.samples["sound"];
  rows.push_back({"sound latency, wave: max (" + std::to_string(snd.size()) + " writes)",
                  percentile(snd, 100) / 1000, "ms", 30, false,
                  "write to the end of the audio callback that renders it; median " +
                      fmt(percentile(snd, 50) / 1000) + " ms, p99 " +
                      fmt(percentile(snd, 99) / 1000) + " ms"});

  std::vector<double> startups, rss;
  for (LiveRun* r : {&lw, &lws, &ls, &lss}) {
    if (r->startup_ms > 0) startups.push_back(r->startup_ms);
    rss.push_back(r->maxrss_mb);
  }
  rows.push_back(
      {"start-up to the first retrace wait (median of " + std::to_string(startups.size()) + ")",
       percentile(startups, 50), "ms", 50, false,
       "process start to the first read of 3DAh; " + lw.startup_parts});
  rows.push_back({"peak resident set, live run (max of 4)", percentile(rss, 100), "MB", 64, false,
                  "ru_maxrss of the child"});

  // Without a GL driver: SDL's own software renderer.
  const auto& nk = ln.samples["key_wave"];
  rows.push_back({"no GL: CPU, live wave", 100 * cpu_share(ln), "%", 5, false,
                  "SDL_RENDER_DRIVER=software, SDL_FRAMEBUFFER_ACCELERATION=0"});
  rows.push_back(
      {"no GL: input latency, wave: p99", percentile(nk, 99) / 1000, "ms", 2, false, ""});
  rows.push_back(
      {"no GL: frame pacing, wave: p99 deviation", p99_deviation(ln), "us", 1000, false, ""});
  rows.push_back({"no GL: start-up to the first retrace wait", ln.startup_ms, "ms", 50, false,
                  ln.startup_parts});
  rows.push_back({"no GL: peak resident set", ln.maxrss_mb, "MB", 64, false, ""});

  const auto& pw = lw.samples["push_wave"];
  const auto& pf = lw.samples["push_fade"];
  notes.push_back("input, from the typist's SDL_PushEvent to kbint's flag: p99 " +
                  fmt(percentile(pw, 99) / 1000) + " ms in the wave, " +
                  fmt(percentile(pf, 99) / 1000) + " ms in the fade");
  notes.push_back("with spinning waits: input p99 " +
                  fmt(percentile(lws.samples["key_wave"], 99) / 1000) + " ms (wave), " +
                  fmt(percentile(lws.samples["key_fade"], 99) / 1000) +
                  " ms (fade); pacing p99 deviation " + fmt(p99_deviation(lws)) + " us");
  for (auto [name, run] : {std::pair<const char*, LiveRun*>{"wave", &lw},
                           {"wave, spinning", &lws},
                           {"story", &ls},
                           {"story, spinning", &lss},
                           {"wave, no GL", &ln}}) {
    notes.push_back(std::string("CPU by thread, ") + name + ": " + thread_shares(*run) +
                    "; the X server besides: " + fmt(100 * run->server_share) + " %");
  }
  const auto& rate = lw.samples["audio_buffers_per_s"];
  if (!rate.empty()) {
    notes.push_back("the audio device (SDL's dummy driver) takes " + fmt(rate[0]) +
                    " buffers a second of 512 samples at 49,716 Hz (" + fmt(49716.0 / 512) +
                    " would keep pace)");
  }
  for (const Row& r : rows)
    if (!r.note.empty()) notes.push_back(r.figure + ": " + r.note);
  report(rows, notes);
  const bool all_ok = lw.ok && lws.ok && ls.ok && lss.ok && ln.ok;
  return all_ok ? 0 : 1;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  std::string self = argv[0];
  if (char* real = realpath("/proc/self/exe", nullptr)) {
    self = real;
    std::free(real);
  }
  if (argc >= 4 && std::strcmp(argv[1], "--child") == 0) {
    const std::string scenario = argv[2];
    const bool spin = argc >= 5 && std::strcmp(argv[4], "--spin") == 0;
    if (scenario != "wave" && scenario != "story") return 2;
    return bench::live_child(scenario == "wave" ? bench::Scenario::wave : bench::Scenario::story,
                             spin, argv[3]);
  }
  if (argc == 2 && std::strcmp(argv[1], "--headless") == 0) return bench::headless_only();
  if (argc > 1) {
    std::fprintf(stderr, "usage: qv_bench [--headless] (from the build folder)\n");
    return 2;
  }
  return bench::parent(self);
}
