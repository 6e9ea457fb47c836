/*
 * Reads a script's text and turns it into timed scan-code events. parse_script() takes each line's
 * time, absolute or after '+' relative to the line before, and expands its action into one or more
 * events. Presses and typed text also add releases at later times, which may fall after the events
 * of following lines, so the list is sorted at the end. It goes to the caller only once the last
 * line has parsed.
 */
#include "core/script.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "core/keys.h"
#include "core/options.h"

namespace host {

namespace {

// The longest script read, and the latest time a line may give: as far as
// --until reaches.
constexpr std::size_t kScriptBytes = 16u << 20;
// In microseconds: 10^15 of them are the 1000000000 seconds that the error message names.
constexpr std::uint64_t kLastUs = 1'000'000'000'000'000;

}  // namespace

bool read_script_file(const std::string& path, std::string& text, std::string& error) {
  std::error_code ec;
  // A folder can open like a file and fail only when read, so it is caught first and gets a clear
  // message.
  if (std::filesystem::is_directory(path, ec)) {
    error = "cannot read " + path + ": it is a folder";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  // Pipes are welcome; nothing is read past the limit.
  text.clear();
  char block[65536];
  // The last short block sets the fail bit but has a gcount above zero, so it is still appended;
  // the next read gives zero and ends the loop. The text can pass the limit by at most one block,
  // which is how the check below tells a script that is too long from one of exactly 16 MiB.
  while (text.size() <= kScriptBytes && in.read(block, sizeof block).gcount() > 0)
    text.append(block, static_cast<std::size_t>(in.gcount()));
  if (text.size() > kScriptBytes) {
    error = "cannot read " + path + ": a script is at most 16 MiB";
    return false;
  }
  // Only bad() marks a real read error; reaching the end of the file sets the fail bit as well.
  if (in.bad()) {
    error = "cannot read " + path;
    return false;
  }
  return true;
}

bool parse_script(const std::string& text, std::vector<emu::KeyEvent>& keys, std::string& error) {
  std::istringstream lines(text);
  std::string line;
  std::uint64_t previous = 0;
  int number = 0;
  // The script's events in the order of its lines, sorted by time at the end.
  std::vector<emu::KeyEvent> events;
  auto add = [&](std::uint64_t t, std::uint8_t scan, std::uint8_t ch = 0) {
    events.push_back(emu::KeyEvent{t, scan, ch});
  };
  auto fail = [&](const std::string& why) {
    error = "script line " + std::to_string(number) + ": " + why;
    return false;
  };
  while (std::getline(lines, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto first = line.find_first_not_of(" \t");
    // Blank and comment lines have already been counted, so error messages give the line number an
    // editor shows.
    if (first == std::string::npos || line[first] == '#') continue;
    std::istringstream words(line.substr(first));
    std::string when, action;
    words >> when >> action;
    const bool relative = !when.empty() && when[0] == '+';
    const auto seconds = parse_seconds(relative ? when.substr(1) : when);
    if (!seconds) return fail("bad time '" + when + "'");
    // Subtracting from the limit avoids a sum that could wrap around; it relies on `previous`
    // being no later than kLastUs.
    if (relative && *seconds > kLastUs - previous) return fail("time past 1000000000 seconds");
    const std::uint64_t t = relative ? previous + *seconds : *seconds;
    // A relative time counts from the start of the line before, not from the end of its typing:
    // after "1 type abc", "+0.5" means 1.5 seconds.
    previous = t;
    if (action == "press" || action == "down" || action == "up") {
      std::string name, extra;
      words >> name;
      if (words >> extra) return fail("one key after " + action);
      const auto codes = key_by_name(name);
      if (!codes) return fail("unknown key '" + name + "'");
      // No layout character: the PC's own table, with its shift and caps
      // lock state, decides what the key gives.
      if (action != "up") {
        for (auto c : codes->make) add(t, c);
      }
      if (action != "down") {
        // A press is held for 20 ms, so one at 1 second is released at 1.02; a lone "up" takes
        // effect at the line's own time.
        const std::uint64_t tb = action == "press" ? t + 20000 : t;
        for (auto c : codes->brk) add(tb, c);
      }
    } else if (action == "type") {
      std::string rest;
      std::getline(words, rest);
      // Only the one blank after the word "type" is dropped; further blanks are typed.
      if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
      if (rest.empty()) return fail("type wants text");
      std::uint64_t tc = t;
      for (char c : rest) {
        const auto k = key_for_char(c);
        if (!k) return fail(std::string("no key types '") + c + "'");
        // A shifted character gives shift down and key down, then 20 ms later key up and shift up
        // (a release is the scan code with bit 0x80 set). The next character starts 60 ms after
        // this one, so strokes of one line never overlap.
        if (k->shift) add(tc, 0x2A);
        add(tc, k->scan, static_cast<std::uint8_t>(c));
        add(tc + 20000, static_cast<std::uint8_t>(k->scan | 0x80));
        if (k->shift) add(tc + 20000, 0xAA);
        tc += 60000;
      }
    } else if (action == "scan") {
      std::string hex;
      int count = 0;
      // HEX, or HEX=CH: a code with the character its keyboard layout gave.
      auto byte = [](const std::string& text) -> std::optional<std::uint8_t> {
        if (text.empty() || text.size() > 2 ||
            text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
          return std::nullopt;
        return static_cast<std::uint8_t>(std::strtoul(text.c_str(), nullptr, 16));
      };
      while (words >> hex) {
        const auto eq = hex.find('=');
        const auto code = byte(hex.substr(0, eq));
        // With no '=' the character is 0. "1E=" has an empty character and is refused.
        const auto ch =
            eq == std::string::npos ? std::optional<std::uint8_t>(0) : byte(hex.substr(eq + 1));
        if (!code || !ch) return fail("bad scan code '" + hex + "'");
        // The codes of one line share its time and keep the order they are written in.
        add(t, *code, *ch);
        ++count;
      }
      if (count == 0) return fail("scan wants hex bytes");
    } else {
      return fail("unknown action '" + action + "'");
    }
  }
  // The sort must be stable: a key of several codes, or shift and its letter, has equal times and
  // works only in the order it was added.
  std::stable_sort(
      events.begin(), events.end(),
      [](const emu::KeyEvent& a, const emu::KeyEvent& b) { return a.time_us < b.time_us; });
  keys = std::move(events);
  return true;
}

}  // namespace host
