// What the game does, held fast: scripted headless runs of the whole program
// whose screens' pixels, OPL2 writes, sound samples, console text, exit
// status and high-score file are compared with hashes kept in
// tests/golden/runs.txt. QV_GOLDEN_RECORD=1 writes that file afresh; only a
// change meant to alter what the game does may do so. QV_GOLDEN_KEEP=DIR
// keeps each run's screenshots there, to look at.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/hitable.h"
#include "support/png_read.h"
#include "support/process.h"

namespace {

struct GoldenRun {
  // The first field of the run's lines in the store, so it may hold no whitespace: stored() splits
  // on it. A renamed run needs a new recording.
  const char* name;
  std::string script;
  std::vector<double> shots;  // seconds of machine time
  double until;
  bool zero_table = false;  // start with a table of ten zero scores
};

std::string fire_held_script() {
  return "5 type g\n5.5 type 1\n7.5 down lctrl\n20 up lctrl\n20.5 press lctrl\n";
}

std::string warp_script() {
  std::string s = "7 type w\n+1.8 press left\n";
  for (int i = 0; i < 5; ++i) s += "+0.2 press right\n";
  return s + "+0.5 press enter\n+3 down left\n+1 up left\n+0.2 press rctrl\n";
}

const std::vector<GoldenRun>& runs() {
  static const std::vector<GoldenRun> r = {
      {"title", "5 press 3\n", {0.5, 2.0, 4.5, 5.5}, 8},
      {"wonwave", fire_held_script(), {9, 12, 20, 22}, 23},
      {"lostwave_hiscore",
       "5 press 1\n7.5 down right\n8 up right\n8 press lctrl\n16 press rctrl\n"
       "17 type Quorvane\n18 press enter\n19.5 press space\n21 press 3\n",
       {9, 15.5, 17.8, 19, 20.5},
       24,
       true},
      {"story", "5 press 2\n26 press esc\n33 press 3\n", {6, 8, 12, 18, 25, 27}, 36},
      {"warp", warp_script(), {8.7, 9.5, 12, 14}, 16},
  };
  return r;
}

std::uint64_t fnv(const std::uint8_t* p, std::size_t n, std::uint64_t h = 1469598103934665603ull) {
  // Xor comes before the multiplication, which wraps at 64 bits, so the order of the bytes counts.
  // With n = 0 the result is h itself, and an earlier result passed as h carries the hash on over
  // a further block.
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

std::string hex(std::uint64_t h) {
  char b[17];
  std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(h));
  return b;
}

// The picture's RGB pixels with its size, or "unreadable".
std::string pixels_hash(const std::string& path) {
  host::Image img;
  if (!qvtest::read_png(path, img)) return "unreadable";
  // Hashing decoded pixels leaves out how the PNG was compressed. The size is part of the result
  // because pictures of 2 x 8 and 4 x 4 can hold the same bytes.
  return std::to_string(img.width) + "x" + std::to_string(img.height) + ":" +
         hex(fnv(img.rgb.data(), img.rgb.size()));
}

// The WAV file's sample data (its "data" chunk).
std::string samples_hash(const std::string& path) {
  const std::string text = qvtest::slurp(path);
  const std::vector<std::uint8_t> b(text.begin(), text.end());
  // Walks the RIFF chunks: 12 bytes of file header, then for each chunk a four-letter tag, a
  // little-endian length and the data. The condition makes sure the eight bytes of tag and length
  // are there to read.
  for (std::size_t i = 12; i + 8 <= b.size();) {
    const std::uint32_t len =
        b[i + 4] | b[i + 5] << 8 | b[i + 6] << 16 | std::uint32_t{b[i + 7]} << 24;
    if (std::string(b.begin() + i, b.begin() + i + 4) == "data") {
      // A length that runs past the end of the file is cut to the bytes present.
      const std::size_t n = std::min<std::size_t>(len, b.size() - i - 8);
      return std::to_string(n) + ":" + hex(fnv(b.data() + i + 8, n));
    }
    // Chunks are padded to an even size and the pad byte is not in the length: len = 5 moves on by
    // 8 + 5 + 1 = 14.
    i += 8 + len + (len & 1);
  }
  return "no data";
}

std::string file_hash(const std::string& path) {
  const std::string text = qvtest::slurp(path);
  const std::vector<std::uint8_t> b(text.begin(), text.end());
  return std::to_string(b.size()) + ":" + hex(fnv(b.data(), b.size()));
}

// Plays one run in a scratch folder; its findings as "key value" pairs.
std::map<std::string, std::string> play(const GoldenRun& run) {
  qvtest::Scratch scratch;
  std::map<std::string, std::string> got;
  if (run.zero_table) scratch.write("qorvan.hi", qvtest::zero_table());
  // The temporary stream is closed at the end of this statement, so the script is written out
  // before the game starts.
  std::ofstream(scratch.file("run.txt")) << run.script;
  std::vector<std::string> argv = {qvtest::built("quorvane"),
                                   "--headless",
                                   "--script",
                                   scratch.file("run.txt"),
                                   "--opl-log",
                                   scratch.file("opl.log"),
                                   "--wav",
                                   scratch.file("run.wav")};
  char until[32];
  std::snprintf(until, sizeof until, "%g", run.until);
  argv.insert(argv.end(), {"--until", until});
  for (std::size_t i = 0; i < run.shots.size(); ++i) {
    char shot[64];
    // The argument is time, colon, path, so the wave of numbered files follows the order of
    // `shots`; the loop after the run rebuilds the same names from the same index.
    std::snprintf(shot, sizeof shot, "%g:%s/shot%zu.png", run.shots[i], scratch.path.c_str(), i);
    argv.insert(argv.end(), {"--shot", shot});
  }
  const int status = qvproc::run(argv, scratch.file("stdout.txt"), scratch.file("stderr.txt"));
  got["status"] = status >= 0 ? std::to_string(status) : "signal";
  got["stdout"] = file_hash(scratch.file("stdout.txt"));
  got["opl"] = file_hash(scratch.file("opl.log"));
  got["wav"] = samples_hash(scratch.file("run.wav"));
  got["hi"] = file_hash(scratch.file("qorvan.hi"));
  for (std::size_t i = 0; i < run.shots.size(); ++i) {
    char t[32];
    std::snprintf(t, sizeof t, "shot@%g", run.shots[i]);
    const std::string shot = scratch.path + "/shot" + std::to_string(i) + ".png";
    got[t] = pixels_hash(shot);
    if (const char* keep = std::getenv("QV_GOLDEN_KEEP"))
      std::filesystem::copy_file(shot, std::string(keep) + "/" + run.name + "@" + (t + 5) + ".png",
                                 std::filesystem::copy_options::overwrite_existing);
  }
  return got;
}

const std::string kStore = qvtest::source("tests/golden/runs.txt");

// "run key value" lines.
std::map<std::string, std::map<std::string, std::string>> stored() {
  std::map<std::string, std::map<std::string, std::string>> s;
  std::ifstream f(kStore);
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string run, key, value;
    in >> run >> key >> value;
    s[run][key] = value;
  }
  return s;
}

TEST(Golden, ScriptedRunsMatchTheirStoredHashes) {
  if (std::getenv("QV_GOLDEN_RECORD")) {
    // Opening the store empties it before the first run is played, so a recording broken off
    // midway leaves it incomplete.
    std::ofstream out(kStore);
    out << "# run key value: hashes of the scripted headless runs of tests/golden_test.cpp\n";
    for (const GoldenRun& r : runs())
      for (const auto& [k, v] : play(r)) out << r.name << ' ' << k << ' ' << v << '\n';
    // Skipping also returns from the test, so a recording is neither compared with itself nor
    // reported as a pass.
    GTEST_SKIP() << "recorded " << kStore;
  }
  const auto want = stored();
  // A store that cannot be opened reads as an empty map and stops here.
  ASSERT_FALSE(want.empty()) << kStore;
  for (const GoldenRun& r : runs()) {
    const auto got = play(r);
    ASSERT_TRUE(want.count(r.name)) << r.name;
    // The maps are compared whole, so a key on one side only fails too, such as a shot time added
    // since the recording. The check above keeps at() from throwing.
    EXPECT_EQ(got, want.at(r.name)) << r.name;
  }
}

}  // namespace
