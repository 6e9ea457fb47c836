/*
 * Turns a Trace into lines of text and back, so that one program can record a run and another
 * replay it. The writer merges two lists, pictures and OPL writes, into one sequence by time,
 * which needs both already sorted. The reader splits them again by each line's first letter and
 * stops at the first line it cannot accept.
 */
#include "floor/trace.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace bench {

namespace {

constexpr const char* kMagic = "quorvane-floor-trace 1";
constexpr int kRowDigits = 200 / 4;

}  // namespace

bool write_trace(const std::string& path, const Trace& t, std::string& error) {
  std::ofstream f(path);
  if (!f) {
    error = "cannot write " + path;
    return false;
  }
  f << kMagic << '\n';
  // Kept across calls of the lambda, so each write goes out once; one at the same time as a
  // picture comes before it.
  std::size_t o = 0;
  auto writes_until = [&](std::uint64_t until) {
    for (; o < t.opl.size() && t.opl[o].at_us <= until; ++o)
      f << "o " << t.opl[o].at_us << ' ' << int{t.opl[o].reg} << ' ' << int{t.opl[o].value} << '\n';
  };
  for (const TracePicture& p : t.pictures) {
    writes_until(p.at_us);
    std::string hex(kRowDigits, '0');
    for (int d = 0; d < kRowDigits; ++d) {
      int v = 0;
      // The lowest bit is the first of the four rows: rows 4 and 6 alone make the second digit 5.
      for (int b = 0; b < 4; ++b) v |= p.rows.test(static_cast<std::size_t>(4 * d + b)) << b;
      hex[static_cast<std::size_t>(d)] = "0123456789abcdef"[v];
    }
    f << "p " << p.at_us << ' ' << hex << '\n';
  }
  // Writes later than the last picture are still pending here.
  writes_until(UINT64_MAX);
  f << "e " << t.end_us << '\n';
  if (!f.flush()) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

bool read_trace(const std::string& path, Trace& t, std::string& error) {
  std::ifstream f(path);
  std::string line;
  if (!f || !std::getline(f, line) || line != kMagic) {
    error = path + ": not a floor trace";
    return false;
  }
  t = {};
  int n = 1;
  while (std::getline(f, line)) {
    ++n;
    std::istringstream in(line);
    std::string kind;
    std::uint64_t at = 0;
    in >> kind >> at;
    bool ok = !in.fail();
    if (ok && kind == "p") {
      std::string hex;
      in >> hex;
      TracePicture p;
      p.at_us = at;
      // Checked before the loop, which indexes the string without a bounds check.
      ok = hex.size() == kRowDigits;
      for (int d = 0; ok && d < kRowDigits; ++d) {
        const char c = hex[static_cast<std::size_t>(d)];
        const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        ok = v >= 0;
        for (int b = 0; ok && b < 4; ++b)
          p.rows.set(static_cast<std::size_t>(4 * d + b), v >> b & 1);
      }
      ok = ok && (t.pictures.empty() || t.pictures.back().at_us <= at);
      if (ok) t.pictures.push_back(p);
    } else if (ok && kind == "e") {
      t.end_us = at;
    } else if (ok && kind == "o") {
      // Read as int, since a uint8_t would take a single character instead of a number.
      int reg = -1, value = -1;
      in >> reg >> value;
      ok = !in.fail() && reg >= 0 && reg < 256 && value >= 0 && value < 256 &&
           (t.opl.empty() || t.opl.back().at_us <= at);
      if (ok)
        t.opl.push_back({at, static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(value)});
    } else {
      ok = false;
    }
    if (!ok) {
      error = path + ": line " + std::to_string(n) + " is not a picture or a write";
      return false;
    }
  }
  return true;
}

}  // namespace bench
