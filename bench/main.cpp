// qv_bench: the game's cost, speed, latency, start-up and memory, each beside
// its goal, and beside the cost of DOSBox running our own retrace-wait
// program over the same seconds. Run from the build folder (the game's data
// files, the game's binary and retrace.com are read from there); writes
// bench-results.json and keeps each run's files in bench-runs/.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench.h"
#include "report.h"

namespace bench {
namespace {

constexpr double kLiveSeconds = 20;  // the measured stretch of each live run
constexpr int kHeadlessRuns = 5;

// Parses lines of the form "name value value...": "sound_ms 3.5 4.1" gives the list {3.5, 4.1}
// under sound_ms. A name seen on several lines collects all their values, and a token that is not
// a number ends its line. A file that cannot be opened gives no names at all, which the callers
// notice through first() returning NaN.
Samples read_samples(const std::string& path) {
  Samples s;
  std::ifstream f(path);
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string name;
    in >> name;
    // Looking the name up before reading numbers creates its entry, so a name with no values is
    // kept as an empty list.
    auto& v = s[name];
    double x;
    while (in >> x) v.push_back(x);
  }
  return s;
}

// A missing or empty list gives NaN, which equals nothing, so a test such as first(s, "ok") == 1
// fails when the run wrote no such line. The lookup may insert the name, hence the non-const
// parameter.
double first(Samples& s, const std::string& name) {
  const auto& v = s[name];
  return v.empty() ? std::nan("") : v[0];
}

// NaN for an empty list keeps "nothing was recorded" apart from a true total of 0, such as no
// unmatched presses.
double sum(Samples& s, const std::string& name) {
  double t = 0;
  for (double x : s[name]) t += x;
  return s[name].empty() ? std::nan("") : t;
}

// Best-of runs: the measured frames' rate, and with `whole` the whole run's.
Spread headless(const std::function<Speed()>& run, int& frames, bool whole = false) {
  std::vector<double> x;
  for (int i = 0; i < kHeadlessRuns; ++i) {
    const Speed s = run();
    // Overwritten by each repetition, so the caller sees the last run's frame count.
    frames = s.frames;
    x.push_back(whole ? s.whole_ratio() : s.ratio());
  }
  // Callers take the median of these values as the figure and quote the range beside it.
  return spread(x);
}

bool same_file(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  const std::string x((std::istreambuf_iterator<char>(fa)), std::istreambuf_iterator<char>());
  const std::string y((std::istreambuf_iterator<char>(fb)), std::istreambuf_iterator<char>());
  // A file that cannot be opened or is empty counts as different, so two runs that both wrote
  // nothing do not pass as identical. Reading through the buffer iterators leaves the stream state
  // alone, so fa and fb still tell whether the opens succeeded.
  return fa && fb && !x.empty() && x == y;
}

// The probed wave in a child process on an X server of its own.
Samples probed_run(const std::string& self, const std::string& home, int round) {
  qvproc::Xvfb x;
  if (!x.start("/usr/bin/Xvfb", kScreen)) return {};
  // Rounds count from 0 but file names from 1: round 0 writes probed-1.txt.
  const std::string n = std::to_string(round + 1);
  const std::string out = "bench-runs/probed-" + n + ".txt",
                    audio = "bench-runs/probed-audio-" + n + ".raw";
  // Drops the output of an earlier benchmark. Without this, a child that died before writing would
  // have old figures read back as its own.
  std::remove(out.c_str());
  // Runs this same binary again; main() sees --child and hands the output path to live_child().
  // SDL's disk driver puts the sound in a raw file, and the home and XDG folders are set so that
  // the child does not use the user's own.
  const pid_t pid = qvproc::spawn(
      {self, "--child", out}, "bench-runs/probed-" + n + ".log", "",
      {"DISPLAY=" + x.display, "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio, "HOME=" + home,
       "XDG_CONFIG_HOME=" + home + "/config", "XDG_DATA_HOME=" + home + "/data"});
  if (pid < 0) return {};
  int status = 0;
  waitpid(pid, &status, 0);
  Samples s = read_samples(out);
  // A good run needs a normal exit, status 0 and an "ok 1" line. The samples go back to the caller
  // either way; this only says where to look.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || first(s, "ok") != 1)
    std::fprintf(stderr, "qv_bench: a probed run failed; see bench-runs/probed-%s.log\n",
                 n.c_str());
  return s;
}

// The world table server's rows, from its own program (qv_server_bench, built
// beside this one when the server is), as a section of their own; none when
// it is not here. `ok` false when it ran and failed to give its rows.
Section server_rows(bool& ok) {
  Section sec{"Quorvane world table's server", {}};
  // Looks in the current folder only. The empty section returned here leaves `ok` as it was, and
  // parent() then leaves the section out of the report.
  if (access("qv_server_bench", X_OK) != 0) return sec;
  std::printf("the server's benchmark (qv_server_bench)...\n");
  std::fflush(stdout);
  // As with the probed runs, an old result must not be mistaken for this one's if the program
  // fails to write.
  std::remove("server-bench.json");
  const pid_t pid = qvproc::spawn({"./qv_server_bench"}, "bench-runs/server-bench.log", "", {});
  int status = 0;
  // The pid must be positive: waitpid() with -1 waits for any child, and parent() still has DOSBox
  // running as one at this point.
  if (pid > 0) waitpid(pid, &status, 0);
  std::ifstream f("server-bench.json");
  // With exceptions turned off, a missing or malformed file yields a discarded value, tested
  // below, instead of a throw.
  const nlohmann::json j = nlohmann::json::parse(f, nullptr, false);
  if (pid <= 0 || j.is_discarded() || !j.contains("rows")) {
    std::fprintf(
        stderr, "qv_bench: the server's benchmark gave no rows; see bench-runs/server-bench.log\n");
    ok = false;
    return sec;
  }
  if (j.contains("section") && j["section"].is_string()) sec.title = j["section"];
  for (const auto& r : j["rows"]) {
    // JSON has no NaN and the library writes one as null, so a value that is not a number is
    // turned back into NaN here.
    const double value = r["value"].is_number() ? r["value"].get<double>() : std::nan("");
    // Fields left out fall back to empty text or a goal of 0, and a kind other than "at_least" is
    // taken as an upper limit.
    sec.rows.push_back({r.value("figure", ""), value, r.value("unit", ""), r.value("goal", 0.0),
                        r.value("kind", "") == "at_least" ? Goal::at_least : Goal::at_most,
                        r.value("what", "")});
  }
  return sec;
}

// Each live run's figures, by scenario and size.
struct Live {
  Live(std::string n, Scenario s, int k, bool c = false)
      : name(std::move(n)), scenario(s), scale(k), crt(c) {}
  std::string name;
  Scenario scenario;
  int scale;
  bool crt;
  // One entry per successful round, all pushed together, so the same index means the same round in
  // each list. The game, floor, anchor and server lists hold percent of one core, the two ratio
  // lists plain quotients, and the wakes a rate per second.
  std::vector<double> game, floor, ratio, anchor_ratio, anchor, server, floor_server, game_wakes,
      floor_wakes;
  // Taken from the latest successful run; both stay 0 if none succeeded.
  int width = 0, height = 0;
};

// Adds two rows for one scenario and size: the CPU share, then its ratio to DOSBox. The ratios are
// medians of each round's own quotient, not a quotient of medians, so load that slows both sides
// in the same seconds largely cancels: rounds of 2 % over 1 % and 4 % over 2 % both give 2.
void live_rows(std::vector<Row>& rows, const Live& l) {
  const Spread g = spread(l.game), f = spread(l.floor), r = spread(l.ratio),
               a = spread(l.anchor_ratio), d = spread(l.anchor);
  const std::string size = std::to_string(l.width) + " x " + std::to_string(l.height);
  Row live{l.name + ", " + size,
           g.median,
           "% core",
           1.25,
           Goal::at_most,
           "the game's binary (--scale " + std::to_string(l.scale) + (l.crt ? " --crt" : "") +
               ", its own empty home, dummy audio) on its own Xvfb, its window measured at " +
               size + "; CPU from /proc over " + fmt(kLiveSeconds) + " s, median of " +
               std::to_string(g.n) + " rounds, " + g.range() + "; the floor program" +
               (l.crt ? ", drawing the CRT look too (the desktop's own functions)," : "") + " " +
               f.text() + " % over the same seconds on an Xvfb of its own, each round's ratio " +
               r.text() + "; wakes a second: the game " + spread(l.game_wakes).text() +
               ", the floor " + spread(l.floor_wakes).text() + "; the X servers: the game's " +
               spread(l.server).text() + " %, the floor's " + spread(l.floor_server).text() + " %"};
  live.floor = f.median;
  live.of_floor = true;
  live.anchor = d.median;
  rows.push_back(live);
  rows.push_back({"  the same over DOSBox on retrace.com", a.median, "x", 0.45, Goal::at_most,
                  "each round's share over DOSBox 0.74's over the same seconds (DOSBox " +
                      d.text() + " % core); " + a.range()});
}

int rounds() {
  const char* e = std::getenv("QV_BENCH_ROUNDS");
  // Five: on a shared machine one round in three may land on a busy moment.
  const int n = e ? std::atoi(e) : 5;
  // atoi() gives 0 for text that does not start with a number, so "abc", "0" and "-3" all fall
  // back to 5, while "3x" gives 3.
  return n > 0 ? n : 5;
}

// QV_BENCH_LIVE: the live rows to measure alone, by their tags, comma
// separated (say "story-4-crt,wave-4"); empty when unset. False when one
// names no row.
bool chosen_rows(const std::vector<Live>& lives, std::vector<std::string>& tags) {
  const char* e = std::getenv("QV_BENCH_LIVE");
  std::istringstream in(e ? e : "");
  std::string t;
  // Empty pieces are skipped, so a doubled or trailing comma does no harm. Spaces are not trimmed:
  // in "wave-4, story-4" the second tag starts with a space, matches no row and is refused.
  while (std::getline(in, t, ',')) {
    if (t.empty()) continue;
    bool known = false;
    // Uses the same live_tag() as the filter in parent(), so a tag accepted here is sure to keep a
    // row there.
    for (const Live& l : lives) known |= live_tag(l.scenario, l.scale, l.crt) == t;
    if (!known) {
      std::string all;
      for (const Live& l : lives) all += " " + live_tag(l.scenario, l.scale, l.crt);
      std::fprintf(stderr, "qv_bench: QV_BENCH_LIVE names no row \"%s\"; the rows:%s\n", t.c_str(),
                   all.c_str());
      return false;
    }
    tags.push_back(t);
  }
  return true;
}

// Returns 2 when the benchmark cannot be set up, 1 when a run failed but the report was still
// made, and 0 otherwise. The repeated headless runs come before DOSBox starts, so it takes no CPU
// from them.
int parent(const std::string& self) {
  for (const char* f : {"qorvan.spr", "qorvan.scn", "quorvane", "qv_floor", "retrace.com"}) {
    if (access(f, R_OK) != 0) {
      std::fprintf(stderr, "qv_bench: no %s here; run it from the build folder (make bench)\n", f);
      return 2;
    }
  }
  if (access("/usr/bin/dosbox", X_OK) != 0) {
    std::fprintf(stderr, "qv_bench: no /usr/bin/dosbox (make bench installs it)\n");
    return 2;
  }
  // An already existing folder is fine, so the result is not checked. This has to come before the
  // traces, logs and WAVs, which go inside it, and before the mkdir of dosbox-home, since mkdir()
  // makes no parent folders.
  mkdir("bench-runs", 0755);
  char cwd[4096];
  // Absolute paths, because these go to child processes as program, trace and home paths.
  const std::string here = getcwd(cwd, sizeof cwd) ? cwd : ".";
  const std::string home = here + "/bench-runs/home";
  const int n_rounds = rounds();
  std::vector<Live> lives = {{"live wave", Scenario::wave, 4},
                             {"live wave", Scenario::wave, 3},
                             {"live story", Scenario::story, 4},
                             {"live wave, CRT look", Scenario::wave, 4, true},
                             {"live story, CRT look", Scenario::story, 4, true}};
  std::vector<std::string> only;
  if (!chosen_rows(lives, only)) return 2;
  if (!only.empty()) {
    // Removes the rows not asked for. Those left keep the table's order, whatever order the
    // variable gave.
    std::erase_if(lives, [&](const Live& l) {
      return std::find(only.begin(), only.end(), live_tag(l.scenario, l.scale, l.crt)) ==
             only.end();
    });
  }

  if (only.empty())
    std::printf("headless runs, %d of each, and the floor's traces...\n", kHeadlessRuns);
  else
    std::printf("the floor's traces...\n");
  std::fflush(stdout);
  // Filled by one run of each scenario whose speed is thrown away. The traces are needed even when
  // only live rows are chosen, because the floor program reads them from the files written below;
  // wav_floor() takes the wave's directly.
  Trace wave_trace, story_trace;
  headless_wave("", &wave_trace);
  headless_story(&story_trace);
  std::string error;
  if (!write_trace("bench-runs/trace-wave.txt", wave_trace, error) ||
      !write_trace("bench-runs/trace-story.txt", story_trace, error)) {
    std::fprintf(stderr, "qv_bench: %s\n", error.c_str());
    return 2;
  }
  int wave_frames = 0, story_frames = 0, quiet_frames = 0, unused = 0;
  Spread hw, hf, hs, hq;
  bool identical = false;
  // With chosen rows these spreads stay at their defaults, which is harmless because the function
  // returns before the headless section uses them.
  if (only.empty()) {
    hw = headless([] { return headless_wave("bench-runs/headless-wave.wav"); }, wave_frames, true);
    hf = headless([&] { return wav_floor(wave_trace, "bench-runs/floor-wave.wav"); }, unused);
    // Each repetition writes over the same WAV, so this compares the last one from each side and
    // must follow both sets of runs.
    identical = same_file("bench-runs/headless-wave.wav", "bench-runs/floor-wave.wav");
    hs = headless([] { return headless_story(); }, story_frames);
    hq = headless([] { return headless_wave(""); }, quiet_frames);
  }

  std::string which;
  for (const Live& l : lives)
    which += (which.empty() ? "" : ", ") + live_tag(l.scenario, l.scale, l.crt);
  std::printf(
      "live: %d rounds of %s (%.0f s each measured), each beside the floor program and "
      "DOSBox...\n",
      n_rounds, which.c_str(), kLiveSeconds);
  std::fflush(stdout);
  mkdir("bench-runs/dosbox-home", 0755);
  // One DOSBox serves all the live rounds, so its start-up falls outside the measured stretches.
  // The destructor kills it when parent() returns.
  Anchor anchor;
  if (!anchor.start(here + "/retrace.com", here + "/bench-runs/dosbox-home")) {
    std::fprintf(stderr, "qv_bench: DOSBox did not start; see bench-runs/dosbox.log\n");
    return 2;
  }
  std::vector<double> startup, rss;
  bool ok = true;
  int drawn_first = 0;
  // Each round goes through all the rows before the next begins, so a busy spell on the machine
  // tends to cost several rows one round each, not one row all its rounds.
  for (int i = 0; i < n_rounds; ++i) {
    for (Live& l : lives) {
      OutsideSetup setup;
      setup.game = here + "/quorvane";
      setup.floor = here + "/qv_floor";
      setup.trace =
          here + "/bench-runs/trace-" + (l.scenario == Scenario::wave ? "wave" : "story") + ".txt";
      setup.home = home;
      setup.scenario = l.scenario;
      setup.scale = l.scale;
      setup.crt = l.crt;
      setup.seconds = kLiveSeconds;
      const OutsideRun r = outside_run(setup, anchor);
      // A failed run adds to none of the lists, which keeps them in step and lowers the count the
      // rows quote. The other runs go on, and the exit status becomes 1.
      if (!r.ok) {
        std::fprintf(stderr,
                     "qv_bench: a live run failed; see bench-runs/outside-*.log, floor-*.log\n");
        ok = false;
        continue;
      }
      l.width = r.width;
      l.height = r.height;
      // outside_run() gives shares as fractions of a core, so 0.02 is stored as 2 %. The two
      // ratios below divide the raw fractions, so they need no scaling.
      l.game.push_back(100 * r.game);
      l.floor.push_back(100 * r.floor);
      l.ratio.push_back(r.game / r.floor);
      l.anchor_ratio.push_back(r.game / r.anchor);
      l.anchor.push_back(100 * r.anchor);
      l.server.push_back(100 * r.server);
      l.floor_server.push_back(100 * r.floor_server);
      l.game_wakes.push_back(r.game_wakes);
      l.floor_wakes.push_back(r.floor_wakes);
      startup.push_back(r.startup_ms);
      // Adds 1 for a run whose first frame showed more than one colour, 0 otherwise.
      drawn_first += r.first_drawn;
      rss.push_back(r.maxrss_mb);
      std::printf("  %s at %d x %d: %.2f %% core, floor %.2f %%, DOSBox %.2f %%\n", l.name.c_str(),
                  r.width, r.height, 100 * r.game, 100 * r.floor, 100 * r.anchor);
      std::fflush(stdout);
    }
  }
  std::vector<Section> sections;
  Section live{"Quorvane live, whole process, % of one core", {}};
  for (const Live& l : lives) live_rows(live.rows, l);
  sections.push_back(live);
  // A partial measurement stops here and goes to a file name of its own, without the probed,
  // headless, start-up and server sections.
  if (!only.empty()) {
    report(sections, "bench-results-live.json");
    return ok ? 0 : 1;
  }

  std::printf(
      "live: the wave with probes, keys through XTest, sound through SDL's disk driver...\n");
  std::fflush(stdout);
  // The rounds' lists pooled: each figure over every round's samples.
  Samples p;
  for (int i = 0; i < n_rounds; ++i) {
    Samples one = probed_run(self, home + "/probed", i);
    // The run is made in its own statement above, so a failed round does not stop the later ones;
    // once false, `ok` stays false.
    ok = ok && first(one, "ok") == 1;
    // Joins the lists, so percentiles are over single samples and not over the rounds' own
    // percentiles: {1, 2} and {3} become {1, 2, 3}, and a round with more samples weighs more.
    // Names that hold one value per round end up as a list of rounds, which sum() can total.
    for (auto& [name, v] : one) p[name].insert(p[name].end(), v.begin(), v.end());
  }

  Section lat{"Quorvane live, latency (probed runs at 1280 x 960)", {}};
  // This reference and `snd` below are used while other lookups may insert missing names into `p`,
  // so Samples must be a container whose references survive insertion, as std::map's do.
  const auto& added = p["input_added_ms"];
  lat.rows.push_back(
      {"added input latency, p99", percentile(added, 99), "ms", 1.0, Goal::at_most,
       "arrow pressed through XTest to the first window update (Damage) showing the ship moved, "
       "minus when a real PC would have shown it: the key taken at the game's next poll on the "
       "machine's clock, drawn at the next frame's start, shown at the retrace after; a key our "
       "PC took a frame late counts that frame. " +
           std::to_string(n_rounds) + " runs pooled, " + std::to_string(added.size()) +
           " presses (" + fmt(sum(p, "input_missed")) + " unmatched), median " +
           fmt(percentile(added, 50)) + " ms; against our own VGA's picture instead p99 " +
           fmt(percentile(p["input_own_vga_ms"], 99)) + " ms; key to window p50 " +
           fmt(percentile(p["input_whole_ms"], 50)) + " / p99 " +
           fmt(percentile(p["input_whole_ms"], 99)) + " ms"});
  lat.rows.push_back(
      {"frame pacing, p99 deviation", percentile(p["pacing_dev_ms"], 99), "ms", 0.5, Goal::at_most,
       "each window update against the wall time of the retrace at which a real VGA would first "
       "have shown the latest new picture before it, spread about the median lag (" +
           fmt(percentile(p["pacing_lag_median_ms"], 50)) + " ms); " + fmt(sum(p, "updates")) +
           " updates for " + fmt(sum(p, "pictures")) + " new pictures in " +
           std::to_string(n_rounds) + " runs"});
  const auto& snd = p["sound_ms"];
  lat.rows.push_back(
      {"OPL write to the device's output, max", percentile(snd, 100), "ms", 15, Goal::at_most,
       "write to port 389h, at the wall time a real PC makes it, to its sample's time in the "
       "disk driver's output (buffer handed over + place in it); from the moment our PC made it, "
       "max " +
           fmt(percentile(p["sound_made_ms"], 100)) + ", median " +
           fmt(percentile(p["sound_made_ms"], 50)) + " ms; " + std::to_string(snd.size()) +
           " writes (" + fmt(sum(p, "sound_lost")) + " never rendered, " +
           fmt(sum(p, "sound_skipped")) + " applied late after a skip), median " +
           fmt(percentile(snd, 50)) + ", p99 " + fmt(percentile(snd, 99)) + " ms; " +
           fmt(percentile(p["audio_buffers_per_s"], 50)) + " buffers/s of " +
           fmt(first(p, "audio_span_us")) + " us"});
  sections.push_back(lat);

  Section hl{"Quorvane headless, x real time", {}};
  hl.rows.push_back({"headless wave, no sound", hq.median, "x real", 10000, Goal::at_least,
                     std::to_string(quiet_frames) +
                         " frames of the 8-zeb wave up to its fade, machine time over wall "
                         "time; median of " +
                         std::to_string(kHeadlessRuns) + ", " + hq.range()});
  // The speed counts only if the game's WAV matches the floor's byte for byte; otherwise the value
  // is NaN, so a fast run with different sound cannot meet the goal.
  Row sound{"headless wave, sound to WAV",
            identical ? hw.median : std::nan(""),
            "x real",
            0.9,
            Goal::at_least,
            "the whole run (power-on to the WAV finished) with its sound rendered; the floor: "
            "the Nuked core alone rendering the run's OPL writes to a WAV through the same "
            "writer, " +
                hf.text() + " x; the two WAVs " +
                (identical ? "bit-identical" : "DIFFER (the row fails)") + "; median of " +
                std::to_string(kHeadlessRuns) + ", " + hw.range()};
  sound.floor = hf.median;
  sound.of_floor = true;
  hl.rows.push_back(sound);
  hl.rows.push_back({"headless story page", hs.median, "x real", 5000, Goal::at_least,
                     std::to_string(story_frames) +
                         " frames from the start of its typing; median of " +
                         std::to_string(kHeadlessRuns) + ", " + hs.range()});
  // The load is timed while this row is being built. The line count stands both in the label and
  // in the argument, so change them together.
  hl.rows.push_back({"script load, 200,000 lines in descending time", script_load_s(200000), "s",
                     1.0, Goal::at_most,
                     "a headless script's lines sorted into place as it loads, one run"});
  sections.push_back(hl);

  Section su_sec{"Quorvane start-up and memory", {}};
  // Pooled over all live rows and rounds: with the five rows and five rounds of a default run, up
  // to 25 starts.
  const Spread su = spread(startup);
  su_sec.rows.push_back(
      {"start-up to the first frame in the window", su.median, "ms", 100, Goal::at_most,
       "exec of the game's binary to the first update of its shown window's pixels (Damage); "
       "median of " +
           std::to_string(startup.size()) + ", " + su.range() + "; in " +
           std::to_string(drawn_first) +
           " of them that frame, read just after, showed more than one colour"});
  // Takes the largest value, not the median, since the goal is a ceiling for every run.
  su_sec.rows.push_back(
      {"peak resident set, live", spread(rss).max, "MB", 32, Goal::at_most,
       "ru_maxrss of the game's binary, max of " + std::to_string(rss.size()) + " live runs"});
  sections.push_back(su_sec);
  // May clear `ok`, so it has to run before the exit status is worked out.
  Section server = server_rows(ok);
  if (!server.rows.empty()) sections.push_back(server);
  report(sections);
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  std::string self = argv[0];
  // argv[0] may be relative or a bare name found through PATH, so the binary's real path is read
  // from /proc for probed_run() to start again. realpath() allocates the result here, so it is
  // freed once copied; if it fails, argv[0] is used.
  if (char* real = realpath("/proc/self/exe", nullptr)) {
    self = real;
    std::free(real);
  }
  // Must come before the usage check, which refuses any arguments.
  if (argc == 3 && std::strcmp(argv[1], "--child") == 0) return bench::live_child(argv[2]);
  if (argc > 1) {
    std::fprintf(stderr, "usage: qv_bench (from the build folder)\n");
    return 2;
  }
  return bench::parent(self);
}
