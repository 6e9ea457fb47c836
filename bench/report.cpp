/*
 * Turns measured figures into a console table and a JSON file. The caller fills the rows, and
 * report() walks the sections twice, first to print and count missed goals, then to write the same
 * rows as one flat JSON list with the section title repeated in each. Row::ratio() and Row::met()
 * decide the outcome for both passes, so table and file agree. Missing numbers travel as NaN and
 * become "n/a", a blank or null only when they are formatted.
 */
#include "report.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <thread>

#include "bench.h"

namespace bench {

namespace {

std::string json_str(const std::string& s) {
  std::string o = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') o += '\\';
    o += c;
  }
  return o + "\"";
}

// JSON has no NaN or infinity, so those become null. Others keep six significant digits: 1234567
// is written as 1.23457e+06.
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
    // Searching backwards from position 0 can only match at the start of the line, so this is a
    // prefix test.
    if (line.rfind("model name", 0) == 0) {
      const auto colon = line.find(':');
      return colon == std::string::npos ? line : line.substr(colon + 2);
    }
  }
  return "unknown";
}

// Words of `text` on lines of at most `width`, each starting with `indent`.
void wrap(const std::string& text, const std::string& indent, std::size_t width) {
  std::string line;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = text.find(' ', i);
    if (j == std::string::npos) j = text.size();
    const std::string word = text.substr(i, j - i);
    // The 1 is the space before the word. The indent is not counted in the width, and a word
    // longer than the width gets a line to itself, uncut.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      std::printf("%s%s\n", indent.c_str(), line.c_str());
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    i = j + 1;
  }
  if (!line.empty()) std::printf("%s%s\n", indent.c_str(), line.c_str());
}

}  // namespace

std::string fmt(double v) {
  char buf[32];
  if (!std::isfinite(v)) return "n/a";
  const double a = std::fabs(v);
  // Fewer decimals as the size grows: 0.5 gives "0.500", 1.234 "1.23", 12.34 "12.3" and 123.4
  // "123". Whole numbers below 1e9 drop the decimals, so 5 gives "5".
  std::snprintf(buf, sizeof buf,
                a >= 100 || (v == std::floor(v) && a < 1e9) ? "%.0f"
                : a >= 10                                   ? "%.1f"
                : a >= 1                                    ? "%.2f"
                                                            : "%.3f",
                v);
  return buf;
}

Spread spread(const std::vector<double>& v) {
  Spread s;
  s.n = static_cast<int>(v.size());
  s.min = percentile(v, 0);
  s.median = percentile(v, 50);
  s.max = percentile(v, 100);
  return s;
}

std::string Spread::range() const {
  return "min " + fmt(min) + ", max " + fmt(max);
}
std::string Spread::text() const {
  return fmt(median) + " (" + fmt(min) + " .. " + fmt(max) + ")";
}

// With no floor measured, a goal set on the floor yields NaN here, which met() counts as a miss.
double Row::ratio() const {
  return of_floor ? value / floor : value / goal;
}

bool Row::met() const {
  if (!std::isfinite(value)) return false;
  if (kind == Goal::reported) return true;
  // The ratio is held against the multiple for a floor goal, otherwise against 1. At most 4 x
  // floor, with value 30 and floor 10, gives 3 <= 4, met; at most 25 with value 30 gives 1.2 > 1,
  // missed.
  const double r = ratio(), g = of_floor ? goal : 1.0;
  return std::isfinite(r) && (kind == Goal::at_least ? r >= g : r <= g);
}

void report(const std::vector<Section>& sections, const std::string& json) {
  const std::string machine =
      std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " CPUs, " + cpu_model();
  std::printf("\nQuorvane benchmark on %s\n", machine.c_str());
  int missed = 0;
  for (const Section& sec : sections) {
    std::printf("\n%s\n%-40s %14s %12s %18s %7s\n", sec.title.c_str(), "figure", "value", "floor",
                "goal", "ratio");
    std::printf("%s\n", std::string(100, '-').c_str());
    for (const Row& r : sec.rows) {
      const std::string v = fmt(r.value) + " " + r.unit;
      const std::string fl = std::isfinite(r.floor) ? fmt(r.floor) + " " + r.unit : "";
      // A row without a goal still shows its value over the floor when there is one; the JSON has
      // null as its ratio.
      std::string g = "reported", ratio = std::isfinite(r.floor) ? fmt(r.value / r.floor) : "",
                  verdict = "";
      if (r.kind != Goal::reported) {
        const char* cmp = r.kind == Goal::at_least ? ">= " : "<= ";
        g = r.of_floor ? cmp + fmt(r.goal) + " x floor" : cmp + fmt(r.goal) + " " + r.unit;
        ratio = fmt(r.ratio());
        verdict = r.met() ? "ok" : "MISSED";
        missed += !r.met();
      }
      std::printf("%-40s %14s %12s %18s %7s  %s\n", r.figure.c_str(), v.c_str(), fl.c_str(),
                  g.c_str(), ratio.c_str(), verdict.c_str());
      // Six columns of indent and 94 of text match the 100 dashes under the heading.
      wrap(r.what, "      ", 94);
    }
  }
  std::printf("\n%d of the goals MISSED\n", missed);

  std::ofstream j(json);
  j << "{\n  \"machine\": " << json_str(machine) << ",\n  \"rows\": [\n";
  bool first = true;
  for (const Section& sec : sections) {
    for (const Row& r : sec.rows) {
      // The comma goes before each row but the first, across section borders too, so none trails
      // the last.
      j << (first ? "" : ",\n") << "    {\"section\": " << json_str(sec.title)
        << ", \"figure\": " << json_str(r.figure) << ", \"value\": " << json_num(r.value)
        << ", \"unit\": " << json_str(r.unit)
        << ", \"goal\": " << (r.kind == Goal::reported ? "null" : json_num(r.goal))
        << ", \"goal_is\": "
        << json_str(r.kind == Goal::at_least  ? "at least"
                    : r.kind == Goal::at_most ? "at most"
                                              : "reported")
        << ", \"of_floor\": " << (r.of_floor ? "true" : "false")
        << ", \"floor\": " << json_num(r.floor) << ", \"anchor\": " << json_num(r.anchor)
        << ", \"ratio\": " << (r.kind == Goal::reported ? "null" : json_num(r.ratio()))
        << ", \"met\": " << (r.met() ? "true" : "false") << ", \"what\": " << json_str(r.what)
        << "}";
      first = false;
    }
  }
  j << "\n  ]\n}\n";
  std::printf("written: %s, each run's files in bench-runs/\n", json.c_str());
}

}  // namespace bench
