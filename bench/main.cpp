// qv_bench: the game's cost, speed, latency, start-up and memory, each beside
// its goal, and beside the cost of DOSBox running our own retrace-wait
// program over the same seconds. Run from the build folder (the game's data
// files, the game's binary and retrace.com are read from there); writes
// bench-results.json and keeps each run's files in bench-runs/.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench.h"
#include "report.h"

namespace bench {
namespace {

// Each round makes one outside run of the wave, one of the story and, later, one probed run of the
// wave, so three rounds give at most three samples per scenario and six for what both share, such
// as start-up time.
constexpr int kRounds = 3;           // live rounds, each a wave and the story
constexpr double kLiveSeconds = 20;  // the measured stretch of each
// The two headless rows spell out "median of 5" in their text, so a change here needs the same
// change there.
constexpr int kHeadlessRuns = 5;

// Reads back the "name value..." lines that write_figures makes: "input_missed 2" becomes the list
// {2} under that name. A name with no values still gets an empty list, a name met twice adds to
// one list, and a file that cannot be opened gives an empty map. Reading a line stops at the first
// token that is not a number.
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

// Takes the map as non-const because looking up an absent name inserts an empty list. The NaN that
// follows compares unequal to everything, so a test such as first(s, "ok") != 1 also catches a run
// that wrote nothing.
double first(Samples& s, const std::string& name) {
  const auto& v = s[name];
  return v.empty() ? std::nan("") : v[0];
}

// Adds up a count over pooled rounds: 2, 0 and 1 missed presses give 3. NaN keeps "never reported"
// apart from a true zero.
double sum(Samples& s, const std::string& name) {
  double t = 0;
  for (double x : s[name]) t += x;
  return s[name].empty() ? std::nan("") : t;
}

// All the runs get the same `wav` path, and `frames` is overwritten each time, so the caller sees
// the last run's count.
Spread headless(Speed (*run)(const std::string&), const std::string& wav, int& frames) {
  std::vector<double> x;
  for (int i = 0; i < kHeadlessRuns; ++i) {
    const Speed s = run(wav);
    frames = s.frames;
    x.push_back(s.ratio());
  }
  return spread(x);
}

// Gives headless_story the signature that headless() takes; the path is ignored.
Speed story_run(const std::string&) {
  return headless_story();
}

// The probed wave in a child process on an X server of its own.
Samples probed_run(const std::string& self, int round) {
  // Stays in scope past the waitpid below, so the server object outlives the child that draws on
  // it.
  qvproc::Xvfb x;
  if (!x.start("/usr/bin/Xvfb")) return {};
  const std::string n = std::to_string(round + 1);
  const std::string out = "bench-runs/probed-" + n + ".txt",
                    audio = "bench-runs/probed-audio-" + n + ".raw";
  // Without this, a child that dies before writing would leave an earlier bench's figures to be
  // read as its own.
  std::remove(out.c_str());
  // The child is this same binary; main sends "--child" to live_child, which finds its X server
  // through DISPLAY. write_figures also reads SDL_DISKAUDIOFILE there, to report the size of the
  // sound file.
  const pid_t pid =
      qvproc::spawn({self, "--child", out}, "bench-runs/probed-" + n + ".log", "",
                    {"DISPLAY=" + x.display, "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio});
  // An empty result has no "ok", so parent counts the round as failed.
  if (pid < 0) return {};
  int status = 0;
  // The child writes its figures only after its window has closed, so they can be read only once
  // it has exited.
  waitpid(pid, &status, 0);
  Samples s = read_samples(out);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || first(s, "ok") != 1)
    std::fprintf(stderr, "qv_bench: a probed run failed; see bench-runs/probed-%s.log\n",
                 n.c_str());
  return s;
}

// Returns 2 when something needed is absent or DOSBox does not start, 1 when a live run failed,
// and 0 otherwise. The headless runs come before DOSBox is started, so it takes no CPU time from
// them.
int parent(const std::string& self) {
  for (const char* f : {"qorvan.spr", "qorvan.scn", "quorvane", "retrace.com"}) {
    if (access(f, R_OK) != 0) {
      std::fprintf(stderr, "qv_bench: no %s here; run it from the build folder (make bench)\n", f);
      return 2;
    }
  }
  if (access("/usr/bin/dosbox", X_OK) != 0) {
    std::fprintf(stderr, "qv_bench: no /usr/bin/dosbox (make bench installs it)\n");
    return 2;
  }
  // The result is ignored because the folder is usually there from an earlier bench. It must come
  // before the headless runs, which write their WAV file into it.
  mkdir("bench-runs", 0755);
  char cwd[4096];
  const std::string here = getcwd(cwd, sizeof cwd) ? cwd : ".";
  std::vector<Row> rows;

  std::printf("headless runs, %d of each...\n", kHeadlessRuns);
  // Output to a pipe or file is block-buffered, so without the flush this line could stay unseen
  // through the long runs that follow.
  std::fflush(stdout);
  int wave_frames = 0, story_frames = 0;
  const Spread hw = headless(&headless_wave, "bench-runs/headless-wave.wav", wave_frames);
  const Spread hs = headless(&story_run, "", story_frames);
  int quiet_frames = 0;
  // With no path, measure() installs no OPL sink, so the gap between this and the first wave
  // figure is the cost of the sound.
  const Spread hq = headless(&headless_wave, "", quiet_frames);

  std::printf(
      "live: %d rounds of the wave and the story (%.0f s each measured), beside DOSBox...\n",
      kRounds, kLiveSeconds);
  std::fflush(stdout);
  mkdir("bench-runs/dosbox-home", 0755);
  // One DOSBox serves all the rounds; outside_run measures it over the same seconds as the game.
  Anchor anchor;
  if (!anchor.start(here + "/retrace.com", here + "/bench-runs/dosbox-home")) {
    std::fprintf(stderr, "qv_bench: DOSBox did not start; see bench-runs/dosbox.log\n");
    return 2;
  }
  std::vector<double> wave, wave_ratio, wave_server, wave_anchor, anchor_server, story, story_ratio,
      story_server, startup, rss;
  bool ok = true;
  int drawn_first = 0;
  for (int i = 0; i < kRounds; ++i) {
    for (Scenario sc : {Scenario::wave, Scenario::story}) {
      const OutsideRun r = outside_run(here + "/quorvane", sc, anchor, kLiveSeconds);
      if (!r.ok) {
        std::fprintf(stderr, "qv_bench: a live run failed; see bench-runs/outside-*.log\n");
        ok = false;
        // A failed run adds to none of the lists, which is why the rows below print list sizes and
        // not kRounds.
        continue;
      }
      auto& share = sc == Scenario::wave ? wave : story;
      // Shares come as fractions of a core, so 0.006 is stored as 0.6 %. The ratio to DOSBox stays
      // unscaled: 0.006 over 0.03 is 0.2, within the goal of 0.25.
      share.push_back(100 * r.game);
      (sc == Scenario::wave ? wave_ratio : story_ratio).push_back(r.game / r.anchor);
      (sc == Scenario::wave ? wave_server : story_server).push_back(100 * r.server);
      wave_anchor.push_back(100 * r.anchor);
      anchor_server.push_back(100 * r.anchor_server);
      startup.push_back(r.startup_ms);
      drawn_first += r.first_drawn;
      rss.push_back(r.maxrss_mb);
    }
  }
  std::printf(
      "live: the wave with probes, keys through XTest, sound through SDL's disk driver...\n");
  std::fflush(stdout);
  // The rounds' lists pooled: each figure over every round's samples.
  Samples p;
  // Lists are joined by name, so percentiles run over every sample and are not averages of
  // per-round percentiles. Figures written once per run become lists of one value per round, hence
  // sum() and the medians below.
  for (int i = 0; i < kRounds; ++i) {
    Samples one = probed_run(self, i);
    ok = ok && first(one, "ok") == 1;
    for (auto& [name, v] : one) p[name].insert(p[name].end(), v.begin(), v.end());
  }

  const Spread cw = spread(wave), cr = spread(wave_ratio), cs = spread(story),
               xs = spread(wave_server), db = spread(wave_anchor), dbx = spread(anchor_server);
  const std::string n3 = std::to_string(wave.size());
  rows.push_back({"live wave, whole game process", cw.median, "% core", 1.0, Goal::at_most,
                  "the game's binary (dummy audio) on its own Xvfb, CPU from /proc over " +
                      fmt(kLiveSeconds) + " s of the wave, from 2 s after Enter; median of " + n3 +
                      " rounds, " + cw.range()});
  rows.push_back({"  the same / DOSBox on retrace.com", cr.median, "", 0.25, Goal::at_most,
                  "each round's share over DOSBox 0.74's over the same seconds (DOSBox " +
                      db.text() + " % core; its X server " + dbx.text() + " %); " + cr.range()});
  rows.push_back({"  the game's X server during it", xs.median, "% core", 0, Goal::reported,
                  "Xvfb's CPU over the same seconds, " + xs.range()});
  rows.push_back({"live story screen, whole game process", cs.median, "% core", 1.0, Goal::at_most,
                  fmt(kLiveSeconds) + " s of the story page from 7 s after start; its X server " +
                      spread(story_server).text() + " %; median of " +
                      std::to_string(story.size()) + ", " + cs.range()});
  rows.push_back({"headless, 8-zeb wave, sound to WAV", hw.median, "x real", 10000, Goal::at_least,
                  std::to_string(wave_frames) +
                      " frames up to the fade, machine time over wall time, WAV written to "
                      "bench-runs/; median of 5, " +
                      hw.range() + "; the same with no sound rendered: " + hq.text() + " x"});
  rows.push_back({"headless, story page", hs.median, "x real", 5000, Goal::at_least,
                  std::to_string(story_frames) +
                      " frames from the start of its typing; median of 5, " + hs.range()});
  // In descending order each line belongs before all those already loaded, the worst case for
  // sorting into place.
  rows.push_back({"script load, 200,000 lines in descending time", script_load_s(200000), "s", 1.0,
                  Goal::at_most,
                  "a headless script's lines sorted into place as it loads, one run"});
  // The reference stays valid while later lookups add names, since inserting into a std::map moves
  // no element. By nearest rank, p99 of 200 presses is the 198th smallest, but of 50 it is the
  // largest.
  const auto& added = p["input_added_ms"];
  rows.push_back({"added input latency, p99", percentile(added, 99), "ms", 1.0, Goal::at_most,
                  "arrow pressed through XTest to the first window update (Damage) showing the "
                  "ship moved, minus the retrace at which a real VGA would first have shown that "
                  "picture (the first after the game's frame that drew it began); " +
                      std::to_string(kRounds) + " runs pooled, " + std::to_string(added.size()) +
                      " presses (" + fmt(sum(p, "input_missed")) + " unmatched), median " +
                      fmt(percentile(added, 50)) + " ms; key to window " + "p50 " +
                      fmt(percentile(p["input_whole_ms"], 50)) + " / p99 " +
                      fmt(percentile(p["input_whole_ms"], 99)) + " ms"});
  // Each deviation was taken about its own run's median lag before pooling, so a lag that differs
  // between runs does not widen the spread. The lag shown is the median of those medians.
  rows.push_back({"frame pacing, p99 deviation", percentile(p["pacing_dev_ms"], 99), "ms", 0.5,
                  Goal::at_most,
                  "each window update against the retrace at which a real VGA would first have "
                  "shown the latest new picture before it, spread about the median lag (" +
                      fmt(percentile(p["pacing_lag_median_ms"], 50)) + " ms); " +
                      fmt(sum(p, "updates")) + " updates for " + fmt(sum(p, "pictures")) +
                      " new pictures in " + std::to_string(kRounds) + " runs"});
  const auto& snd = p["sound_ms"];
  // Percentile 100 is the largest sample. The buffer length shown is the first pooled run's, while
  // the buffer rate is the median over the runs.
  rows.push_back(
      {"OPL write to the device's output, max", percentile(snd, 100), "ms", 15, Goal::at_most,
       "write to port 389h to its sample's time in the disk driver's output "
       "(buffer handed over + place in it); " +
           std::to_string(snd.size()) + " writes (" + fmt(sum(p, "sound_lost")) +
           " never rendered, " + fmt(sum(p, "sound_skipped")) +
           " applied late after a skip), median " + fmt(percentile(snd, 50)) + ", p99 " +
           fmt(percentile(snd, 99)) + " ms; " + fmt(percentile(p["audio_buffers_per_s"], 50)) +
           " buffers/s of " + fmt(first(p, "audio_span_us")) + " us"});
  const Spread su = spread(startup);
  rows.push_back({"start-up to the first frame in the window", su.median, "ms", 100, Goal::at_most,
                  "exec of the game's binary to the first update of its shown window's pixels "
                  "(Damage); median of " +
                      std::to_string(startup.size()) + ", " + su.range() + "; in " +
                      std::to_string(drawn_first) +
                      " of them that frame, read just after, showed more than one colour"});
  rows.push_back(
      {"peak resident set, live", spread(rss).max, "MB", 32, Goal::at_most,
       "ru_maxrss of the game's binary, max of " + std::to_string(rss.size()) + " live runs"});
  report(rows);
  // Only failed runs clear `ok`, so the status does not tell whether the goals were met.
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  std::string self = argv[0];
  // argv[0] may be a bare name found through PATH; the resolved link gives an absolute path with
  // which to spawn the child. realpath allocates its result when given a null buffer, hence the
  // free.
  if (char* real = realpath("/proc/self/exe", nullptr)) {
    self = real;
    std::free(real);
  }
  if (argc == 3 && std::strcmp(argv[1], "--child") == 0) return bench::live_child(argv[2]);
  if (argc > 1) {
    std::fprintf(stderr, "usage: qv_bench (from the build folder)\n");
    return 2;
  }
  return bench::parent(self);
}
