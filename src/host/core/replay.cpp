/*
 * Writes, reads and applies the text of a replay: header comments, then the keys as script lines,
 * then the scores as comments. Recorder::text() and read_replay_header() mirror each other, so the
 * version, game, options and optional table lines must keep one order in both. For playback,
 * open_replay() reads the file, parses the header and merges it into the options; the high-score
 * table goes to the Door separately, through keep_table(). One mutex guards all that changes in a
 * Recorder.
 */
#include "core/replay.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "core/door.h"
#include "core/report.h"
#include "core/script.h"
#include "core/store.h"
#include "machine.h"

namespace host {

namespace {

// The reader compares the whole line with this, so changing it makes existing replays unreadable.
constexpr const char* kFirstLine = "# quorvane replay";

// An argument as one word: bare when it is plain, else in double quotes with
// backslash escapes (\" \\ \n \r \t).
std::string quote(const std::string& a) {
  // An empty argument has to be quoted, or words() would find nothing there and the argument would
  // be lost.
  const bool plain = !a.empty() && a.find_first_of(" \t\r\n\"\\#") == std::string::npos;
  if (plain) return a;
  std::string q = "\"";
  for (char c : a) {
    switch (c) {
      case '"':
        q += "\\\"";
        break;
      case '\\':
        q += "\\\\";
        break;
      case '\n':
        q += "\\n";
        break;
      case '\r':
        q += "\\r";
        break;
      case '\t':
        q += "\\t";
        break;
      default:
        q += c;
    }
  }
  return q + "\"";
}

// The words of a line as quote() writes them; nullopt when a quote is open
// or an escape unknown.
std::optional<std::vector<std::string>> words(const std::string& line) {
  // A quote opens a quoted word only at the word's start: ab"c is one bare word that keeps its
  // quote. A quoted word ends at its closing quote even with no space after it, so "a"b gives the
  // two words a and b, and "" gives an empty word.
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    std::string w;
    if (line[i] != '"') {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') w += line[i++];
      out.push_back(w);
      continue;
    }
    ++i;
    for (;;) {
      if (i >= line.size()) return std::nullopt;
      const char c = line[i++];
      if (c == '"') break;
      if (c != '\\') {
        w += c;
        continue;
      }
      if (i >= line.size()) return std::nullopt;
      const char e = line[i++];
      if (e == 'n') {
        w += '\n';
      } else if (e == 'r') {
        w += '\r';
      } else if (e == 't') {
        w += '\t';
      } else if (e == '"' || e == '\\') {
        w += e;
      } else {
        return std::nullopt;
      }
    }
    out.push_back(w);
  }
  return out;
}

// Each piece brings its own leading space, so the result can follow "# options" directly and an
// empty one leaves just that. Memory is written only when it was given, which keeps the PC's own
// size distinct from a stated one.
std::string options_line(const ReplayHeader& h) {
  std::string s;
  if (h.no_sound) s += " --no-sound";
  if (h.no_vga) s += " --no-vga";
  if (h.memory_kb) s += " --memory " + std::to_string(*h.memory_kb);
  return s;
}

}  // namespace

const char* program_version() {
#ifdef QV_VERSION
  return QV_VERSION;
#else
  // Builds without the macro all share this name, so open_replay() sees no difference between
  // them.
  return "unknown";
#endif
}

// `table` stays unset, as the options do not hold it. A caller that wants it in the replay must
// fill it in before constructing the Recorder, which has no setter for it.
ReplayHeader replay_header(const Options& o) {
  ReplayHeader h;
  h.version = program_version();
  h.game_args = o.game_args;
  h.no_sound = o.no_sound;
  h.no_vga = o.no_vga;
  h.memory_kb = o.memory_kb;
  return h;
}

std::string script_seconds(std::uint64_t us) {
  char b[48];
  // The fraction must be padded to six digits: 12000250 us is "12.000250", where an unpadded 250
  // would read back as a quarter of a second.
  std::snprintf(b, sizeof b, "%" PRIu64 ".%06" PRIu64, us / 1000000, us % 1000000);
  return b;
}

void Recorder::key(std::uint64_t t, std::uint8_t scan, std::uint8_t ch) {
  char b[80];
  if (ch != 0) {
    // These are lines script.cpp can parse, such as "12.000250 scan 1E=61". They are formatted
    // before the lock is taken, so the lock is held just for the append.
    std::snprintf(b, sizeof b, "%s scan %02X=%02X\n", script_seconds(t).c_str(), scan, ch);
  } else {
    std::snprintf(b, sizeof b, "%s scan %02X\n", script_seconds(t).c_str(), scan);
  }
  std::lock_guard lk(mu_);
  lines_ += b;
  ++keys_;
}

void Recorder::campaign_over(unsigned score) {
  std::lock_guard lk(mu_);
  // Scores are kept apart from the key lines so that text() can put them after all the keys.
  scores_.push_back(score);
}

void Recorder::set_no_sound() {
  std::lock_guard lk(mu_);
  header_.no_sound = true;
}

void Recorder::restart() {
  std::lock_guard lk(mu_);
  lines_.clear();
  keys_ = 0;
  scores_.clear();
}

std::size_t Recorder::keys() const {
  std::lock_guard lk(mu_);
  return keys_;
}

std::string Recorder::text() const {
  // One lock covers the whole build, so keys and scores come from the same moment. The mutex is
  // not recursive: calling keys() from here would deadlock.
  std::lock_guard lk(mu_);
  std::string s = std::string(kFirstLine) + "\n# version " + header_.version + "\n# game";
  for (const auto& a : header_.game_args) {
    s += ' ';
    s += quote(a);
  }
  s += "\n# options" + options_line(header_) + "\n";
  // The table must directly follow the options, the one place where the reader looks for it.
  if (header_.table) s += table_line(*header_.table) + "\n";
  s += lines_;
  for (unsigned score : scores_) s += "# score " + std::to_string(score) + "\n";
  return s;
}

std::optional<ReplayHeader> read_replay_header(const std::string& text, std::string& error) {
  std::istringstream in(text);
  std::string line;
  // Reads one line and matches the key as a whole word: "# game" and "# game x" pass, "# games"
  // does not. `rest` becomes what follows the space, or empty when there is nothing.
  auto next = [&](const char* key, std::string& rest) {
    if (!std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string lead = std::string("# ") + key;
    if (line != lead && line.rfind(lead + " ", 0) != 0) return false;
    rest = line.size() > lead.size() ? line.substr(lead.size() + 1) : "";
    return true;
  };
  std::string rest;
  if (!std::getline(in, line) || (line != kFirstLine && line != std::string(kFirstLine) + "\r")) {
    error = "not a replay (no \"" + std::string(kFirstLine) + "\" line first)";
    return std::nullopt;
  }
  ReplayHeader h;
  if (!next("version", rest)) {
    error = "replay header: no version line";
    return std::nullopt;
  }
  h.version = rest;
  if (!next("game", rest)) {
    error = "replay header: no game line";
    return std::nullopt;
  }
  auto args = words(rest);
  if (!args) {
    error = "replay header: bad game line";
    return std::nullopt;
  }
  h.game_args = *args;
  if (!next("options", rest)) {
    error = "replay header: no options line";
    return std::nullopt;
  }
  const auto opts = words(rest);
  if (!opts) {
    error = "replay header: bad options line";
    return std::nullopt;
  }
  for (std::size_t i = 0; i < opts->size(); ++i) {
    const std::string& o = (*opts)[i];
    if (o == "--no-sound") {
      h.no_sound = true;
    } else if (o == "--no-vga") {
      h.no_vga = true;
    } else if (o == "--memory" && i + 1 < opts->size()) {
      const std::string& kb = (*opts)[++i];
      // The length is tested before the conversion, so std::stoul sees at most four digits and
      // cannot throw. 1024 passes and 1025 is refused.
      if (kb.empty() || kb.size() > 4 || kb.find_first_not_of("0123456789") != std::string::npos ||
          std::stoul(kb) > 1024) {
        error = "replay header: bad --memory '" + kb + "'";
        return std::nullopt;
      }
      h.memory_kb = std::stoul(kb);
    } else {
      // A --memory with no word after it ends up here too.
      error = "replay header: unknown option '" + o + "'";
      return std::nullopt;
    }
  }
  // The table is optional, so another kind of line here is simply ignored. One that starts like a
  // table but does not parse fails the whole header, rather than letting the run start quietly
  // from a different table.
  if (std::getline(in, line) && line.rfind("# table", 0) == 0) {
    h.table = read_table_line(line);
    if (!h.table) {
      error = "replay header: bad table line";
      return std::nullopt;
    }
  }
  return h;
}

// Three cases stay distinct: no file is "# table none", an empty file is "# table", and the bytes
// 0x41 0x0A are "# table 410a".
std::string table_line(const StartTable& t) {
  if (!t.exists) return "# table none";
  static constexpr char digits[] = "0123456789abcdef";
  std::string s = "# table";
  if (!t.bytes.empty()) s += ' ';
  for (unsigned char c : t.bytes) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

std::optional<StartTable> read_table_line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  constexpr std::string_view lead = "# table";
  if (line.substr(0, lead.size()) != lead) return std::nullopt;
  std::string_view rest = line.substr(lead.size());
  StartTable t;
  if (rest.empty()) {
    t.exists = true;  // an empty file
    return t;
  }
  // After the lead there must be a space and something behind it; "# table" with a lone space is
  // refused, not taken as an empty file.
  if (rest[0] != ' ' || rest.size() == 1) return std::nullopt;
  rest.remove_prefix(1);
  if (rest == "none") return t;
  // Two digits make a byte, so at most 240 digits pass. Only lower-case hex is accepted, as
  // table_line() writes it.
  if (rest.size() % 2 != 0 || rest.size() / 2 > kTableBytes) return std::nullopt;
  auto nibble = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  for (std::size_t i = 0; i < rest.size(); i += 2) {
    const int hi = nibble(rest[i]), lo = nibble(rest[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    t.bytes += static_cast<char>(hi << 4 | lo);
  }
  t.exists = true;
  return t;
}

StartTable start_table(const ReplayHeader* replay) {
  if (replay && replay->table) return *replay->table;
  StartTable t;
  std::string bytes, error;
  // A file the program's read refuses is one it does not have.
  if (store::read_file(kTableFile, bytes, error, emu::DosKernel::kFileCap) != store::Read::ok)
    return t;
  t.exists = true;
  // Cutting the file here keeps the table within the length read_table_line() accepts.
  t.bytes = bytes.substr(0, kTableBytes);
  return t;
}

void keep_table(Door& door, const StartTable& t) {
  // An absent file is passed as nullopt, an empty one as an empty string.
  door.keep_in_memory(kTableFile, t.exists ? std::optional<std::string>(t.bytes) : std::nullopt);
}

// A text whose header does not parse is treated like one without a table: the watcher's own is
// used and the parse error is dropped.
void play_replay_table(Door& door, const std::string& replay) {
  std::string error;
  const auto h = read_replay_header(replay, error);
  keep_table(door, start_table(h ? &*h : nullptr));
}

// The whole text is searched, so a score line counts wherever it stands. A malformed one, or one
// of more than five digits, is skipped without an error.
std::vector<unsigned> replay_scores(const std::string& text) {
  std::vector<unsigned> out;
  std::istringstream in(text);
  std::string line;
  const std::string lead = "# score ";
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(lead, 0) != 0) continue;
    const std::string n = line.substr(lead.size());
    if (n.empty() || n.size() > 5 || n.find_first_not_of("0123456789") != std::string::npos)
      continue;
    out.push_back(static_cast<unsigned>(std::stoul(n)));
  }
  return out;
}

// All refusals come before the first assignment, so `o` is unchanged on failure. Only what `o`
// states can clash; whatever it leaves out is taken from the replay. Stating the PC's own memory
// size agrees with a replay that names none.
bool apply_replay_header(const ReplayHeader& h, Options& o, std::string& error) {
  const std::size_t own = emu::Settings{}.memory_kb;
  auto refuse = [&](const std::string& what) {
    error = "the replay was recorded " + what;
    return false;
  };
  if (o.no_sound && !h.no_sound) return refuse("with sound; drop --no-sound");
  if (o.no_vga && !h.no_vga) return refuse("with a VGA; drop --no-vga");
  if (o.memory_kb && *o.memory_kb != h.memory_kb.value_or(own))
    return refuse("with --memory " + std::to_string(h.memory_kb.value_or(own)));
  if (!o.game_args.empty() && o.game_args != h.game_args) {
    std::string given;
    for (const auto& a : h.game_args) {
      given += ' ';
      given += quote(a);
    }
    return refuse(h.game_args.empty() ? "with no game arguments"
                                      : "with the game arguments" + given);
  }
  o.no_sound = h.no_sound;
  o.no_vga = h.no_vga;
  o.memory_kb = h.memory_kb;
  o.game_args = h.game_args;
  return true;
}

// A different version only warns, while a bad header or clashing options stop the replay. `script`
// may already be filled when this fails, but `header` is set only on success.
bool open_replay(Options& o, std::string& script, std::string& error, ReplayHeader* header) {
  if (!read_script_file(o.replay, script, error)) return false;
  const auto h = read_replay_header(script, error);
  if (!h) {
    error = o.replay + ": " + error;
    return false;
  }
  if (!apply_replay_header(*h, o, error)) {
    error = o.replay + ": " + error;
    return false;
  }
  if (h->version != program_version()) {
    report("%s was recorded by version %s, this is %s: it may play out differently",
           o.replay.c_str(), h->version.c_str(), program_version());
  }
  if (header) *header = *h;
  return true;
}

bool write_new_file(const std::string& path, const std::string& text, std::string& error,
                    bool* exists) {
  return store::create_file(path, text, error, exists);
}

}  // namespace host
