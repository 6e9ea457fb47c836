/*
 * Turns the command line into an Options value and builds the help text, both from the one table
 * kOptions, so an option added there is parsed and described together. Each row holds a name, the
 * value it takes, its group, its texts and a function that checks the value and stores it.
 * parse_options finds the row, fetches the value and calls that function; rules that involve
 * several options are checked only after the whole line is read. The texts carry light markup,
 * which options_text turns into whatever marks its caller wants, none at all for the terminal.
 */
#include "core/options.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>

namespace host {

namespace {

// A whole number of plain decimal digits within [lo, hi]; nullopt otherwise
// (empty, signed, blank-padded, out of range).
std::optional<long> parse_int(const std::string& text, long lo, long hi) {
  // from_chars alone would take a leading minus and stop quietly at the first letter, reading
  // `12x` as 12; checking every character first refuses both.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  long v = 0;
  // On overflow from_chars leaves v at 0, which is within range for --memory and --scale, so the
  // error code has to be tested as well as the bounds.
  if (std::from_chars(text.data(), text.data() + text.size(), v).ec != std::errc{} || v < lo ||
      v > hi)
    return std::nullopt;
  return v;
}

}  // namespace

std::optional<std::uint64_t> parse_seconds(const std::string& text) {
  // strtod takes a sign, and `-0` would even pass the test for negative values below, so signs are
  // refused up front.
  if (text.empty() || text[0] == '-' || text[0] == '+') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // The end pointer must reach the end of the text, or `4.5s` would count as 4.5. Writing the test
  // as !(v >= 0) also refuses NaN, which compares false with everything, and the upper limit
  // refuses infinity and keeps the microseconds well inside 64 bits.
  if (errno != 0 || end != text.c_str() + text.size() || !(v >= 0) || v > 1e9) return std::nullopt;
  // Adding a half before the cast rounds to the nearest microsecond instead of cutting: 0.0000007
  // s is 0.7 us, becomes 1.2 and is stored as 1.
  return static_cast<std::uint64_t>(v * 1e6 + 0.5);
}

namespace {

// The values index kGroups, and help_text compares them with its loop counter, so both lists must
// keep the same order and length.
enum Group { desktop, headless, runs, world, machine, other };

// The order here is the order of the sections in the help text; an empty note prints no line under
// the title.
constexpr OptionGroup kGroups[] = {
    {"Desktop", ""},
    {"Headless",
     "No window, no sound device, virtual time; the options after `--headless` need it."},
    {"Records and replays", "On any host."},
    {"The world table", "On its own: no other option goes with it."},
    {"Machine", ""},
    {"Other", ""},
};

// A switch: sets its flag.
template <bool Options::*field>
bool set(Options& o, const std::string&, const std::string&, std::string&) {
  // The field is a template argument, so every switch gets a function of its own with the
  // signature the table's rows share.
  o.*field = true;
  return true;
}

// A file name: kept as given.
template <std::string Options::*field>
bool path(Options& o, const std::string&, const std::string& arg, std::string&) {
  // An empty name is stored too; for the script, the replay and the WAV file parse_options then
  // takes the option as not given, since it tests them with empty().
  o.*field = arg;
  return true;
}

bool seconds(Options& o, const std::string& name, const std::string& arg, std::string& error) {
  // Stored before it is checked: a bad value leaves the field empty, and the false returned makes
  // parse_options drop the whole result.
  o.until_us = parse_seconds(arg);
  if (!o.until_us) error = name + " wants seconds, not '" + arg + "'";
  return o.until_us.has_value();
}

bool shot(Options& o, const std::string& name, const std::string& arg, std::string& error) {
  // Splits at the first colon, so the file name may hold more of them: `4.5:a:b.png` is 4500000 us
  // and `a:b.png`.
  const auto colon = arg.find(':');
  const auto t = colon == std::string::npos ? std::nullopt : parse_seconds(arg.substr(0, colon));
  // With no colon t is empty and the test ends there, before colon + 1 could wrap round to 0. The
  // second half refuses an empty file name: in `4.5:` the colon is at 3 and the size is 4.
  if (!t || colon + 1 >= arg.size()) {
    error = name + " wants TIME:FILE.png, not '" + arg + "'";
    return false;
  }
  // Appended, not replaced, so each --shot adds a picture, in the order of the command line and
  // not of the times.
  o.shots.emplace_back(*t, arg.substr(colon + 1));
  return true;
}

bool memory(Options& o, const std::string& name, const std::string& arg, std::string& error) {
  const auto kb = parse_int(arg, 0, 1024);
  if (!kb) {
    error = name + " wants kilobytes from 0 to 1024, not '" + arg + "'";
    return false;
  }
  o.memory_kb = static_cast<std::size_t>(*kb);
  return true;
}

bool scale(Options& o, const std::string& name, const std::string& arg, std::string& error) {
  const auto n = parse_int(arg, 0, 16);
  if (!n) {
    error = name + " wants a whole number from 0 to 16, not '" + arg + "'";
    return false;
  }
  // Zero is a real choice here, the largest window that fits, so a separate flag records that the
  // option was given at all.
  o.scale = static_cast<int>(*n);
  o.scale_given = true;
  return true;
}

bool renderer(Options& o, const std::string& name, const std::string& arg, std::string& error) {
  // The match is exact and case counts; the accepted word is stored as text.
  if (arg != "auto" && arg != "software" && arg != "gpu") {
    error = name + " wants auto, software or gpu, not '" + arg + "'";
    return false;
  }
  o.renderer = arg;
  return true;
}

// Stands first and on its own (main sends the run); here it came after others.
bool alone(Options&, const std::string& name, const std::string&, std::string& error) {
  // Always fails, which ends the parsing at this option. It is reached only when a value follows,
  // because parse_options reports a missing one first.
  error = name + " goes on its own: quorvane " + name + " URL FILE --name NAME";
  return false;
}

// In the texts, `code` is a name to type and {WORD} a value to put in its
// place.
constexpr HostOption kOptions[] = {
    {"--scale", "N", desktop,
     "a window of {N} x 320 by {N} x 240 pixels, at most the screen; 0: the largest that fits the "
     "screen",
     "", scale},
    {"--fullscreen", "", desktop, "start in fullscreen (F11 or Alt+Enter toggles)", "",
     set<&Options::fullscreen>},
    {"--integer-scaling", "", desktop,
     "scale the picture by whole multiples of its rows only, at 4:3", "",
     set<&Options::integer_scaling>},
    {"--no-border", "", desktop, "a black border instead of the VGA overscan colour", "",
     set<&Options::no_border>},
    {"--crt", "", desktop,
     "scanlines and a slight glow over the picture, as on a CRT monitor (the menu toggles it)", "",
     set<&Options::crt>},
    {"--pause-unfocused", "", desktop, "stop the PC while the window is in the background", "",
     set<&Options::pause_unfocused>},
    {"--renderer", "R", desktop,
     "`auto` (the default), `software` or `gpu`: `auto` draws on the CPU without loading GL when "
     "there is no GPU device, or when the GL driver itself rasterises on the CPU",
     "", renderer},
    {"--headless", "", headless, "run on the virtual PC", "", set<&Options::headless>},
    {"--script", "FILE", headless,
     "keys, one event a line: {TIME} {ACTION}, where {TIME} is seconds of machine time since "
     "power-on (`4.5`) or `+`{SECONDS} after the previous line, and {ACTION} is `press` {KEY}, "
     "`down` {KEY}, `up` {KEY}, `type` {TEXT} or `scan` {HEX...}",
     "At most 16 MiB; a pipe will do.", path<&Options::script>},
    {"--shot", "TIME:FILE", headless,
     "save the screen at machine time {TIME} as a PNG (repeatable)", "", shot},
    {"--until", "TIME", headless,
     "stop at machine time {TIME} if the game has not ended (exit status 124)", "", seconds},
    {"--wav", "FILE", headless, "write the sound of the run to a WAV file", "",
     path<&Options::wav>},
    {"--opl-log", "FILE", runs, "write every OPL2 register write as {TIME} {REG} {VALUE}", "",
     path<&Options::opl_log>},
    {"--record", "FILE", runs,
     "write every key the PC takes, at its machine time, as a replay with the run's options and "
     "final scores",
     "", path<&Options::record>},
    {"--replay", "FILE", runs,
     "play a recorded run again, or one saved with F10, with the options it was recorded with: "
     "on the desktop in the window at real speed, game keys ignored, to its last key, then its "
     "end said and the window closed (status 0) after a few seconds or at a key; headless as "
     "`--script`",
     "A replay carries the high-score table its run started from (its `# table` line: the "
     "file's bytes in hex, or `none` where there was none) and plays against it in memory, so "
     "that it plays out the same whatever table the watcher has and never writes the watcher's "
     "`qorvan.hi`; a replay without the line plays against the watcher's table, read only.",
     path<&Options::replay>},
    {"--submit", "URL FILE [--name NAME]", world,
     "send a recorded run to a world table's server (`http://`{HOST}`:`{PORT}), which plays it to "
     "prove it: prints the verified score and rank, or why it was refused; the name shown is "
     "NAME, else the settings file's `[world] name`",
     "", alone},
    {"--no-vga", "", machine, "the adapter fails the VGA test (the game then exits with status 4)",
     "", set<&Options::no_vga>},
    {"--memory", "KB", machine, "conventional memory free for the game (default 640)", "", memory},
    {"--no-sound", "", machine, "no sound card: the game prints \"Not found\" and runs silent", "",
     set<&Options::no_sound>},
    {"--spin-waits", "", other,
     "benchmark only: the PC polls its clock instead of sleeping while the game waits (the naive "
     "baseline for CPU use)",
     "", set<&Options::spin_waits>},
    {"--help", "", other, "print this summary of the options and the keys, and exit", "",
     set<&Options::help>},
    {"--version", "", other, "print the version and the libraries it runs on, and exit", "",
     set<&Options::version>},
};

// `text` broken into lines of at most `width` columns, each but the first
// indented by `indent` spaces.
std::string wrapped(const std::string& text, std::size_t indent, std::size_t width) {
  // `line` holds the line being filled and `out` the finished ones, each already followed by the
  // next one's indent. The caller has placed the cursor at column `indent`, so the first line gets
  // none.
  std::string out, line;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    // The indent counts towards the width: with 22 and 79 a line holds up to 57 characters, the
    // joining space included. A word longer than that is never cut; it stands on a line of its own
    // and runs over.
    if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
      out += line + "\n" + std::string(indent, ' ');
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    at = end + 1;
  }
  return out + line;
}

std::string help_text() {
  // Empty marks strip the markup, so `+`{SECONDS} prints as +SECONDS.
  const auto plain = [](const char* text) { return options_text(text, "", "", "", ""); };
  constexpr std::size_t column = 22, width = 79;
  std::string out =
      "usage: quorvane [host options] [--] [game arguments]\n"
      "\n"
      "The game takes one argument of its own: /v skips the VGA test.\n";
  for (std::size_t g = 0; g < std::size(kGroups); ++g) {
    out += std::string("\n") + kGroups[g].title + ":\n";
    if (*kGroups[g].note) out += "  " + wrapped(plain(kGroups[g].note), 2, width) + "\n";
    for (const HostOption& h : kOptions) {
      // The whole table is walked once per group, so rows need not be sorted by group; within a
      // section they keep the table's order.
      if (h.group != static_cast<int>(g)) continue;
      std::string lead = std::string("  ") + h.name + (*h.arg ? " " : "") + h.arg;
      // At least two spaces must separate the option from its text. `  --scale N` is 11 characters
      // and gets 11 spaces to reach column 22; the lead of --submit is too long, so its text
      // starts on the next line at the same column. The test also keeps the subtraction from going
      // below zero.
      lead += lead.size() + 2 > column ? "\n" + std::string(column, ' ')
                                       : std::string(column - lead.size(), ' ');
      out += lead + wrapped(plain(h.help), column, width) + "\n";
    }
  }
  return out +
         "\n"
         "The game's keys:\n"
         "  1 2 3               on the title: play, the story, quit\n"
         "  Ctrl                fire (either Ctrl); it also starts the next wave\n"
         "  Left Right          move the gun (the grey arrows); pick the wave to warp to\n"
         "  Enter Space Esc     the warp screen: start there (Enter, Space) or cancel\n"
         "  letters Backspace   a name for the high-score table, Enter to keep it;\n"
         "                      any key leaves the table and the story\n"
         "\n"
         "The desktop's keys (never seen by the game):\n"
         "  F11, Alt+Enter      fullscreen on or off\n"
         "  F12                 save a screenshot\n"
         "  F10                 save the run so far as a replay\n"
         "  F5                  send the campaign just finished to the world table\n"
         "                      ([world] url and name in the settings file)\n"
         "  F1                  the keys card (by itself on the first start)\n"
         "  F9, Pause           the menu: the PC, its clock and its sound stop; resume,\n"
         "                      restart the PC, sound, keys of your own, fullscreen,\n"
         "                      the CRT look, quit\n"
         "  F6, Ctrl+M          sound off or on\n"
         "  F7, F8              volume down, up\n"
         "  Controller: A B X Y fire, d-pad or left stick the arrows, Start 1 (held:\n"
         "  the menu), Back\n"
         "  Enter, left shoulder a key picker (d-pad, A types, B closes), Guide or\n"
         "  the right stick's click sound off or on.\n"
         "  More keys for the game's keys, and every setting, in\n"
         "  $XDG_CONFIG_HOME/quorvane/quorvane.conf (~/.config/quorvane/quorvane.conf).\n";
}

}  // namespace

std::string options_text(const std::string& text, const std::string& code_on,
                         const std::string& code_off, const std::string& value_on,
                         const std::string& value_off) {
  std::string out;
  // One backtick both opens and closes a code span, so this flag tells which it is; backticks must
  // come in pairs or the last span stays open. Braces have distinct ends and need no such state.
  bool code = false;
  for (const char c : text) {
    if (c == '`') {
      out += code ? code_off : code_on;
      code = !code;
    } else if (c == '{') {
      out += value_on;
    } else if (c == '}') {
      out += value_off;
    } else {
      // Everything else is copied as it stands, and there is no escape: a text cannot show a
      // backtick or a brace of its own.
      out += c;
    }
  }
  return out;
}

std::span<const HostOption> host_options() {
  // The span points at a constant table with static storage, so it stays valid for the whole run.
  return kOptions;
}

std::span<const OptionGroup> option_groups() {
  return kGroups;
}

const char* usage() {
  // Built at the first call and kept, so the pointer returned stays good and later calls cost
  // nothing.
  static const std::string text = help_text();
  return text.c_str();
}

std::optional<Options> parse_options(int argc, char** argv, std::string& error, Options start) {
  // Parsing starts from the caller's values, so options on the command line override them and
  // those not given leave them alone.
  Options o = std::move(start);
  int i = 1;
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--") {
      // Steps over the `--` itself, so the game never sees it.
      ++i;
      break;
    }
    // The first argument without two leading dashes ends the host's options: after `/v`, even
    // `--headless` goes to the game.
    if (a.rfind("--", 0) != 0) break;
    const HostOption* h = nullptr;
    // Names must match in full, so the value has to be an argument of its own: `--scale=2` is an
    // unknown option.
    for (const HostOption& c : kOptions)
      if (a == c.name) h = &c;
    if (!h) {
      error = "unknown option " + a + " (see --help)";
      return std::nullopt;
    }
    std::string arg;
    if (*h->arg) {
      if (i + 1 >= argc) {
        error = a + " needs a value";
        return std::nullopt;
      }
      // The next argument is taken whatever it looks like, even when it starts with dashes; the
      // increment keeps the loop from reading it again as an option.
      arg = argv[++i];
    }
    if (!h->apply(o, a, arg, error)) return std::nullopt;
  }
  for (; i < argc; ++i) o.game_args.emplace_back(argv[i]);
  // Checked after the loop, so the order of the options does not matter; values that came in with
  // `start` count too.
  if (!o.replay.empty() && !o.script.empty()) {
    error = "--replay plays its own keys: no --script with it";
    return std::nullopt;
  }
  // The window has no script, no virtual clock to stop and no file sound.
  if (!o.headless && !o.help) {
    // Names the first misplaced option in this fixed order, not in that of the command line.
    // `--until 0` is caught as well, because the test asks whether a time is present, not whether
    // it is nonzero.
    const char* only = !o.script.empty()  ? "--script"
                       : !o.shots.empty() ? "--shot"
                       : o.until_us       ? "--until"
                       : !o.wav.empty()   ? "--wav"
                                          : nullptr;
    if (only) {
      error = std::string(only) + " works only with --headless";
      return std::nullopt;
    }
  }
  return o;
}

}  // namespace host
