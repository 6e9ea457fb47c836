/*
 * Turns an INI text into Settings and back, and changes single lines of such a text in place.
 * Reading goes from the store through parse, which hands each setting line with its number to
 * apply_line; a bad line becomes a message and leaves its setting as it was. Writing goes through
 * store::replace_file, with either the whole default text or the result of updated_settings. That
 * function finds its lines with the same parse, so reading and editing agree on which line holds a
 * setting.
 */
#include "core/settings.h"

#include <ini.h>
#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>

#include "core/keys.h"
#include "core/store.h"

namespace host {

namespace {

std::string trim(std::string s) {
  const auto a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

std::optional<bool> parse_bool(const std::string& v) {
  for (const char* t : {"yes", "true", "on", "1"})
    if (strcasecmp(v.c_str(), t) == 0) return true;
  for (const char* f : {"no", "false", "off", "0"})
    if (strcasecmp(v.c_str(), f) == 0) return false;
  return std::nullopt;
}

// from_chars takes a minus sign but no plus sign and no leading blank. It stops at the first
// character that is not a digit, so the check of r.ptr refuses "12px", while r.ec refuses a number
// too large for int.
std::optional<int> parse_int(const std::string& v, int lo, int hi) {
  int n = 0;
  const char* end = v.data() + v.size();
  const auto r = std::from_chars(v.data(), end, n);
  if (v.empty() || r.ec != std::errc{} || r.ptr != end || n < lo || n > hi) return std::nullopt;
  return n;
}

const char* yesno(bool b) {
  return b ? "yes" : "no";
}

std::optional<int> pc_key_named(const std::string& name) {
  for (const PcKeyName& k : bindable_keys())
    if (name == k.name) return k.pc_key;
  return std::nullopt;
}

// The file's text read line by line for inih, counting lines, so a handler
// knows the line it is given.
struct Reader {
  std::istringstream in;
  int line = 0;
  std::string text;
};

// Stands in for fgets. A line longer than the buffer is cut and its rest dropped, not handed over
// as a second piece, so one call is one line of the file and the count stays true. With num 200 at
// most 198 bytes are copied, leaving room for the newline, which getline took off, and the final
// zero.
char* read_line(char* str, int num, void* stream) {
  auto* r = static_cast<Reader*>(stream);
  if (!std::getline(r->in, r->text)) return nullptr;
  ++r->line;
  const std::size_t n = std::min(r->text.size(), static_cast<std::size_t>(num - 2));
  std::memcpy(str, r->text.data(), n);
  str[n] = '\n';
  str[n + 1] = '\0';
  return str;
}

// Parses `text`, calling fn(section, name, value or nullptr, line) for each
// setting line; returns the line of the first malformed section header, or 0.
template <class Fn>
int parse(const std::string& text, Fn&& fn) {
  ini_allow_no_value = true;  // a line without '=' reaches the handler, with its number
  // With this on, an indented line would count as more of the value above it; off, it is a setting
  // of its own.
  ini_allow_multiline = false;
  struct Ctx {
    Reader r;
    Fn* fn;
  } ctx{{std::istringstream(text), 0, {}}, &fn};
  auto handler = [](void* user, const char* section, const char* name, const char* value) {
    auto* c = static_cast<Ctx*>(user);
    (*c->fn)(std::string(section), std::string(name), value, c->r.line);
    // Zero would make inih count this line as an error, and the number parse returns would no
    // longer mean a section header.
    return 1;
  };
  return ini_parse_stream(read_line, &ctx.r, handler, &ctx);
}

// Far more than a settings file a person writes; a larger one is not read.
constexpr std::size_t kSettingsCap = 64u << 10;

// Applies one line to `s`; an empty string, or why the line is bad.
std::string apply_line(Settings& s, const std::string& section, const std::string& name,
                       const char* value, int line) {
  // Null means there was no '=' at all; NAME = with nothing after it comes as an empty string and
  // goes on to the checks below.
  if (!value) return "'" + name + "' is not a setting (NAME = VALUE)";
  const std::string v = value;
  // Both helpers store only a value that passed, so a refused line leaves what a default or an
  // earlier line set. Of two good lines for one setting the later wins.
  auto boolean = [&](bool& to) -> std::string {
    const auto b = parse_bool(v);
    if (!b) return name + " wants yes or no, not '" + v + "'";
    to = *b;
    return "";
  };
  auto number = [&](int& to, int lo, int hi) -> std::string {
    const auto n = parse_int(v, lo, hi);
    if (!n)
      return name + " wants a whole number from " + std::to_string(lo) + " to " +
             std::to_string(hi) + ", not '" + v + "'";
    to = *n;
    return "";
  };
  if (section == "display") {
    if (name == "scale") return number(s.scale, 0, 16);
    if (name == "fullscreen") return boolean(s.fullscreen);
    if (name == "integer_scaling") return boolean(s.integer_scaling);
    if (name == "border") return boolean(s.border);
    if (name == "crt") return boolean(s.crt);
    if (name == "pause_unfocused") return boolean(s.pause_unfocused);
    if (name == "renderer") {
      if (v != "auto" && v != "software" && v != "gpu")
        return "renderer wants auto, software or gpu, not '" + v + "'";
      s.renderer = v;
      return "";
    }
  } else if (section == "sound") {
    if (name == "volume") return number(s.volume, 0, 100);
    if (name == "mute") return boolean(s.mute);
  } else if (section == "keys") {
    const auto pc = pc_key_named(name);
    if (!pc) return "'" + name + "' is not a key the game reads";
    // Bindings add up over lines: ctrl = Space, Z appends two, and a second ctrl line would append
    // more. Empty pieces are skipped, so the bare ctrl = that settings_text writes for an unbound
    // key adds nothing.
    std::stringstream list(v);
    for (std::string k; std::getline(list, k, ',');)
      if (!trim(k).empty()) s.keys.push_back({*pc, trim(k), line});
    return "";
  } else if (section == "window") {
    if (name == "width") return number(s.width, 0, 65535);
    if (name == "height") return number(s.height, 0, 65535);
    if (name == "x" || name == "y") {
      auto& to = name == "x" ? s.x : s.y;
      // An empty value is how window_values writes an unset position; number would refuse it.
      if (v.empty()) {
        to.reset();
        return "";
      }
      int n = 0;
      const std::string e = number(n, -65535, 65535);
      if (e.empty()) to = n;
      return e;
    }
  } else if (section == "world") {
    if (name == "url") {
      if (!v.empty() && v.rfind("http://", 0) != 0 && v.rfind("https://", 0) != 0)
        return "url wants an address beginning with http:// or https://, not '" + v + "'";
      s.world_url = v;
      return "";
    }
    if (name == "name") {
      if (v.size() > 80) return "name wants at most 20 characters";
      s.world_name = v;
      return "";
    }
  } else {
    return "unknown section [" + section + "]";
  }
  return "unknown setting '" + name + "' in [" + section + "]";
}

}  // namespace

// The order here is the order of the [keys] lines settings_text writes, and pc_key_named matches
// these names with their case.
const std::vector<PcKeyName>& bindable_keys() {
  static const std::vector<PcKeyName> k = {
      {"ctrl", 0x1D},      {"left", kExt | 0x4B}, {"right", kExt | 0x4D},
      {"up", kExt | 0x48}, {"down", kExt | 0x50}, {"1", 0x02},
      {"2", 0x03},         {"3", 0x04},           {"enter", 0x1C},
      {"space", 0x39},     {"esc", 0x01}};
  return k;
}

// XDG_CONFIG_HOME counts only as an absolute path; a relative or empty one falls back to HOME, so
// HOME=/home/u gives /home/u/.config/quorvane/quorvane.conf. settings_for_run takes the empty
// result as no file at all: the defaults, and nothing written.
std::string settings_path() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  std::string base;
  if (xdg && *xdg == '/') {
    base = xdg;
  } else if (home && *home) {
    base = std::string(home) + "/.config";
  } else {
    return "";
  }
  return base + "/quorvane/quorvane.conf";
}

namespace {

// The settings `text` (of the file at `path`) into `s`.
void apply_settings(const std::string& path, const std::string& text, Settings& s,
                    std::vector<std::string>& messages) {
  const int bad_section = parse(
      text, [&](const std::string& section, const std::string& name, const char* value, int line) {
        const std::string why = apply_line(s, section, name, value, line);
        if (!why.empty()) messages.push_back(path + ":" + std::to_string(line) + ": " + why);
      });
  // A negative result is a failure of inih's own, not a line number, so only a positive one is
  // reported.
  if (bad_section > 0)
    messages.push_back(path + ":" + std::to_string(bad_section) +
                       ": a section header wants [NAME]");
}

}  // namespace

bool load_settings(const std::string& path, Settings& s, std::vector<std::string>& messages) {
  std::string text, error;
  if (store::read_file(path, text, error, kSettingsCap) != store::Read::ok) return false;
  apply_settings(path, text, s, messages);
  return true;
}

std::string settings_text(const Settings& s) {
  std::ostringstream o;
  o << "# Quorvane's settings. A line is NAME = VALUE; a line starting with # or ;\n"
       "# is a comment. Options on the command line override these for one run.\n"
       "\n"
       "[display]\n"
       "# The window: SCALE x 320 by SCALE x 240 pixels, 1 to 16; 0 fits the desktop.\n"
       "scale = "
    << s.scale
    << "\n"
       "# Start in fullscreen (F11 or Alt+Enter toggles it). Kept as it was on quit.\n"
       "fullscreen = "
    << yesno(s.fullscreen)
    << "\n"
       "# Scale the picture by whole multiples only, keeping 4:3.\n"
       "integer_scaling = "
    << yesno(s.integer_scaling)
    << "\n"
       "# The VGA overscan colour around the picture; no: black.\n"
       "border = "
    << yesno(s.border)
    << "\n"
       "# Scanlines and a slight glow, as on a CRT monitor (the menu, F9, toggles it).\n"
       "crt = "
    << yesno(s.crt)
    << "\n"
       "# auto, software or gpu.\n"
       "renderer = "
    << s.renderer
    << "\n"
       "# Stop the PC while the window is in the background.\n"
       "pause_unfocused = "
    << yesno(s.pause_unfocused)
    << "\n"
       "\n"
       "[sound]\n"
       "# 0 to 100 (F7 and F8 change it).\n"
       "volume = "
    << s.volume
    << "\n"
       "# Start with the sound off (F6 or Ctrl+M toggles it).\n"
       "mute = "
    << yesno(s.mute)
    << "\n"
       "\n"
       "[keys]\n"
       "# Extra keys for the keys the game reads, by the desktop's names of keys,\n"
       "# separated by commas, e.g. ctrl = Space, Z or left = A. The game's own keys\n"
       "# always work; a letter or digit bound here still types itself outside play.\n"
       "# A controller's button is Pad and its name: Pad a, Pad x, Pad dpleft. The\n"
       "# menu's keys screen (F9) writes these lines too.\n";
  for (const PcKeyName& k : bindable_keys()) {
    o << k.name << " =";
    const char* sep = " ";
    for (const KeyBinding& b : s.keys)
      if (b.pc_key == k.pc_key) {
        o << sep << b.host_key;
        sep = ", ";
      }
    o << "\n";
  }
  o << "\n"
       "[world]\n"
       "# A world table's server (http://HOST:PORT): at the end of a campaign the\n"
       "# window offers to send the run, proven there by playing it; F5 sends it.\n"
       "# Empty: no offer. The name (1 to 20 characters) is shown beside the score.\n"
       "url = "
    << s.world_url
    << "\n"
       "name = "
    << s.world_name
    << "\n"
       "\n"
       "[window]\n"
       "# The window as it was left, restored on the next start (written on quit).\n"
       "# Width and height 0 and no position: the game chooses.\n";
  // window_values also gives the fullscreen line, already written under [display], hence the
  // filter. Sharing it keeps the full text and the in-place update in one spelling.
  for (const SettingValue& v : window_values(s))
    if (v.section == "window") o << v.name << " = " << v.value << "\n";
  std::string text = o.str();
  // No trailing blank after "NAME =" lines with an empty value.
  for (std::size_t p; (p = text.find(" \n")) != std::string::npos;) text.erase(p, 1);
  return text;
}

// A position never saved becomes an empty value, which apply_line reads back as no position. The
// four [window] entries must stay next to each other: updated_settings gives a missing section one
// header only then.
std::vector<SettingValue> window_values(const Settings& s) {
  auto pos = [](const std::optional<int>& v) { return v ? std::to_string(*v) : std::string(); };
  return {{"display", "fullscreen", yesno(s.fullscreen)},
          {"window", "width", std::to_string(s.width)},
          {"window", "height", std::to_string(s.height)},
          {"window", "x", pos(s.x)},
          {"window", "y", pos(s.y)}};
}

Settings settings_for_run(const std::string& path, std::vector<std::string>& messages) {
  Settings s;
  if (path.empty()) return s;
  std::string text, error;
  switch (store::read_file(path, text, error, kSettingsCap)) {
    case store::Read::ok:
      apply_settings(path, text, s, messages);
      return s;
    case store::Read::refused:
      messages.push_back(error + "; using the defaults");
      return s;
    case store::Read::missing:
      break;
  }
  // Set before the write, so it holds even when the file cannot be made.
  s.first_start = true;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  // replace_file also succeeds when the lambda returns nullopt, so wrote tells a file made here
  // from one found there. ok is checked first, since the lambda may have run before the write
  // failed.
  bool wrote = false;
  // Another copy may have written it meanwhile: its file stands.
  const bool ok = store::replace_file(
      path,
      [&](const std::optional<std::string>& now) -> std::optional<std::string> {
        if (now) return std::nullopt;
        wrote = true;
        return settings_text(s);
      },
      error, kSettingsCap);
  if (!ok)
    messages.push_back(error);
  else if (wrote)
    messages.push_back("wrote the default settings to " + path);
  return s;
}

std::string updated_settings(const std::string& text, const std::vector<SettingValue>& values) {
  std::vector<std::string> lines;
  {
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
  }
  // Where each setting is, and the last setting line of each section.
  std::map<std::pair<std::string, std::string>, int> at;
  std::map<std::string, int> last;
  // A name given twice keeps its later line here, the one that also wins in apply_line when both
  // are good. A line without '=' is recorded too, so a bare scale is replaced by scale = 2 rather
  // than joined by a second line.
  parse(text, [&](const std::string& section, const std::string& name, const char*, int line) {
    at[{section, name}] = line;
    last[section] = line;
  });
  std::vector<std::string> added;  // lines for sections the file lacks
  std::string adding;
  // The numbers in at and last are those of the text as it came in. New lines are gathered here
  // and woven in at the end; inserting them at once would shift every line below and make those
  // numbers wrong.
  std::map<int, std::vector<std::string>> after;  // new lines after a line
  for (const SettingValue& v : values) {
    // The whole line is replaced, so a comment after the value on it goes too. An empty value gets
    // no trailing blank, as in settings_text.
    const std::string line = v.value.empty() ? v.name + " =" : v.name + " = " + v.value;
    if (const auto it = at.find({v.section, v.name}); it != at.end())
      lines[static_cast<std::size_t>(it->second - 1)] = line;
    else if (const auto s = last.find(v.section); s != last.end())
      after[s->second].push_back(line);
    else {
      // Values for one missing section share a header only while they follow each other: width,
      // height, x and y give one blank line, one [window] and four setting lines.
      if (adding != v.section) added.insert(added.end(), {"", "[" + v.section + "]"});
      adding = v.section;
      added.push_back(line);
    }
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out += lines[i] + "\n";
    if (const auto it = after.find(static_cast<int>(i + 1)); it != after.end())
      for (const std::string& l : it->second) out += l + "\n";
  }
  for (const std::string& l : added) out += l + "\n";
  return out;
}

bool update_settings(const std::string& path, const std::vector<SettingValue>& values,
                     std::string& error) {
  if (values.empty()) return true;
  // Over what the file holds now, read under the store's lock, so that
  // another copy's changes since this one started stay.
  return store::replace_file(
      path,
      [&](const std::optional<std::string>& now) -> std::optional<std::string> {
        // With no file yet, the values are put into the full default text, so the new file has its
        // comments too.
        return updated_settings(now ? *now : settings_text(Settings{}), values);
      },
      error, kSettingsCap);
}

std::vector<SettingValue> changed_values(const std::vector<SettingValue>& before,
                                         const std::vector<SettingValue>& after) {
  std::vector<SettingValue> changed;
  for (const SettingValue& a : after) {
    // Entries match by section and name, not by place. With width 640 before and 800 after, width
    // comes back; a setting that only after has counts as changed, one that only before has is not
    // reported.
    const auto was = std::find_if(before.begin(), before.end(), [&](const SettingValue& b) {
      return b.section == a.section && b.name == a.name;
    });
    if (was == before.end() || was->value != a.value) changed.push_back(a);
  }
  return changed;
}

Options options_from(const Settings& s) {
  Options o;
  o.scale = s.scale;
  o.fullscreen = s.fullscreen;
  o.integer_scaling = s.integer_scaling;
  // The option says the opposite of the setting: border = no gives no_border true.
  o.no_border = !s.border;
  o.crt = s.crt;
  o.renderer = s.renderer;
  o.pause_unfocused = s.pause_unfocused;
  return o;
}

}  // namespace host
