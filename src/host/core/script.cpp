/*
 * Plays script text as a stream of timed scan codes without expanding it all beforehand.
 * add_script() checks each line and stores it as a Run that points into text the object owns; a
 * heap orders the Runs by the time of their next key. take() expands the current unit with
 * unit_keys(), hands out one key and moves on with next_unit(). unit_keys() is called afresh for
 * each key, so it must give the same keys for the same Run state. parse_script() drains the heap
 * into a vector.
 */
#include "core/script.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <utility>

#include "core/keys.h"
#include "core/options.h"
#include "core/store.h"

namespace host {

namespace {

// The longest script read, and the latest time a line may give: as far as
// --until reaches.
constexpr std::size_t kScriptBytes = 16u << 20;
constexpr std::uint64_t kLastUs = 1'000'000'000'000'000;
constexpr std::uint64_t kHeldUs = 20000;   // a press, and a typed key, down this long
constexpr std::uint64_t kTypedUs = 60000;  // from one typed character to the next

// The cast matters: std::isspace is undefined for the negative values a plain char can hold.
bool space(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}
const char* skip_space(const char* p, const char* end) {
  while (p < end && space(*p)) ++p;
  return p;
}
const char* word_end(const char* p, const char* end) {
  while (p < end && !space(*p)) ++p;
  return p;
}

// A scan word: HEX, or HEX=CH with the character its keyboard layout gave.
std::optional<std::pair<std::uint8_t, std::uint8_t>> scan_word(std::string_view w) {
  // "1E=61" gives 0x1E with character 0x61, and "1E" gives character 0. "1E=" is refused, since an
  // empty half is not a byte.
  auto byte = [](std::string_view text) -> std::optional<std::uint8_t> {
    if (text.empty() || text.size() > 2 ||
        text.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
      return std::nullopt;
    return static_cast<std::uint8_t>(std::strtoul(std::string(text).c_str(), nullptr, 16));
  };
  const auto eq = w.find('=');
  const auto code = byte(w.substr(0, eq));
  const auto ch =
      eq == std::string_view::npos ? std::optional<std::uint8_t>(0) : byte(w.substr(eq + 1));
  if (!code || !ch) return std::nullopt;
  return std::pair{*code, *ch};
}

}  // namespace

bool read_script_file(const std::string& path, std::string& text, std::string& error) {
  if (store::read_file_or_pipe(path, text, error, kScriptBytes) == store::Read::ok) return true;
  // This must match the store's wording exactly; an error that does not contain it passes through
  // unchanged.
  const std::string over = "larger than " + std::to_string(kScriptBytes) + " bytes";
  if (const auto at = error.rfind(over); at != std::string::npos)
    error.replace(at, over.size(), "a script is at most 16 MiB");
  return false;
}

// Expands one unit of a Run (a named key, a typed character or a scan word) into keys in time
// order and returns their number, 0 when there are none. `out` needs room for 8.
int ScriptKeys::unit_keys(const Run& r, Key out[8]) {
  int n = 0;
  switch (r.action) {
    case Action::single:
      out[n++] = {r.base, r.scan, r.ch};
      break;
    case Action::press:
    case Action::down:
    case Action::up: {
      // No layout character: the PC's own table, with its shift and caps
      // lock state, decides what the key gives.
      const auto codes =
          key_by_name(std::string_view(r.at, static_cast<std::size_t>(r.end - r.at)));
      if (!codes) break;
      if (r.action != Action::up) {
        for (auto c : codes->make) out[n++] = {r.base, c, 0};
      }
      if (r.action != Action::down) {
        // A press releases its key kHeldUs after the make codes; a lone "up" releases it at the
        // line's own time.
        const std::uint64_t t = r.action == Action::press ? r.base + kHeldUs : r.base;
        for (auto c : codes->brk) out[n++] = {t, c, 0};
      }
      break;
    }
    case Action::type: {
      const auto k = key_for_char(*r.at);
      if (!k) break;
      const std::uint64_t up = r.base + kHeldUs;
      // Shift goes down before the key and up after it. A shifted key with scan code 1E gives 2A
      // 1E at the base time, then 9E AA 20 ms later.
      if (k->shift) out[n++] = {r.base, 0x2A, 0};
      out[n++] = {r.base, k->scan, static_cast<std::uint8_t>(*r.at)};
      out[n++] = {up, static_cast<std::uint8_t>(k->scan | 0x80), 0};
      if (k->shift) out[n++] = {up, 0xAA, 0};
      break;
    }
    case Action::scan: {
      const auto w =
          scan_word(std::string_view(r.at, static_cast<std::size_t>(word_end(r.at, r.end) - r.at)));
      if (w) out[n++] = {r.base, w->first, w->second};
      break;
    }
  }
  return n;
}

// Moves to the next typed character or scan word; false means the Run is used up. Typed characters
// advance the time, while all the words of a scan line share one time.
bool ScriptKeys::next_unit(Run& r) {
  r.index = 0;
  if (r.action == Action::type) {
    r.base += kTypedUs;
    return ++r.at < r.end;
  }
  if (r.action == Action::scan) {
    r.at = skip_space(word_end(r.at, r.end), r.end);
    return r.at < r.end;
  }
  return false;
}

// Only appends to heap_, leaving the heap order to the caller, which must call make_heap or
// push_heap afterwards.
void ScriptKeys::push(Run r) {
  Key keys[8];
  if (unit_keys(r, keys) == 0) return;  // "up pause": Pause has no break
  r.time = keys[0].t;
  // The run's last key, for last_time().
  Run last = r;
  if (r.action == Action::type) {
    // Three characters typed at 1.00 s: the last goes down at 1.12 s and up at 1.14 s, which is
    // the Run's last key. Other Runs need no adjustment, as all their units share one base time.
    last.base += static_cast<std::uint64_t>(r.end - r.at - 1) * kTypedUs;
    last.at = r.end - 1;
  }
  last_ = std::max(last_, keys[unit_keys(last, keys) - 1].t);
  heap_.push_back(r);
}

namespace {

// The heap's order: earliest first, ties in the order added.
bool later(const auto& a, const auto& b) {
  return a.time != b.time ? a.time > b.time : a.order > b.order;
}

}  // namespace

bool ScriptKeys::add_script(std::string text, std::string& error) {
  // Runs keep pointers into these characters. Owning the string through a pointer keeps them in
  // place when texts_ grows; a short string moved by value could take its characters to a new
  // address.
  auto owned = std::make_unique<const std::string>(std::move(text));
  const std::string& s = *owned;
  // Runs go straight onto the heap (restored on a bad line), so that the
  // peak stays one Run a line.
  const std::size_t old_size = heap_.size();
  const std::uint64_t old_last = last_, old_order = order_;
  std::uint64_t previous = 0;
  int number = 0;
  auto fail = [&](const std::string& why) {
    error = "script line " + std::to_string(number) + ": " + why;
    // push() only appends, so the Runs from before this call are still the first old_size
    // elements.
    heap_.resize(old_size);
    last_ = old_last;
    order_ = old_order;
    std::make_heap(heap_.begin(), heap_.end(), later<Run, Run>);
    return false;
  };
  for (std::size_t pos = 0; pos < s.size();) {
    std::size_t nl = s.find('\n', pos);
    if (nl == std::string::npos) nl = s.size();
    const char* p = s.data() + pos;
    const char* end = s.data() + nl;
    pos = nl + 1;
    ++number;
    if (end > p && end[-1] == '\r') --end;
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    if (p == end || *p == '#') continue;
    const char* when_end = word_end(p, end);
    const std::string when(p, when_end);
    const char* action_at = skip_space(when_end, end);
    const char* action_end = word_end(action_at, end);
    const std::string_view action(action_at, static_cast<std::size_t>(action_end - action_at));
    const bool relative = !when.empty() && when[0] == '+';
    const auto seconds = parse_seconds(relative ? when.substr(1) : when);
    if (!seconds) return fail("bad time '" + when + "'");
    // Comparing with the room left, not with the sum, keeps the addition from overflowing.
    if (relative && *seconds > kLastUs - previous) return fail("time past 1000000000 seconds");
    const std::uint64_t t = relative ? previous + *seconds : *seconds;
    // Relative times count from the start of the previous line, not from its last key: after a
    // long "type" at 10, "+0.5" still means 10.5.
    previous = t;
    Run r;
    r.base = t;
    r.order = order_;
    if (action == "press" || action == "down" || action == "up") {
      r.action = action == "press" ? Action::press : action == "down" ? Action::down : Action::up;
      r.at = skip_space(action_end, end);
      r.end = word_end(r.at, end);
      const std::string name(r.at, r.end);
      if (skip_space(r.end, end) != end) return fail("one key after " + std::string(action));
      if (!key_by_name(name)) return fail("unknown key '" + name + "'");
    } else if (action == "type") {
      r.action = Action::type;
      // Only one space after "type" is a separator. Further spaces, and those at the line's end,
      // are typed.
      r.at = action_end < end && *action_end == ' ' ? action_end + 1 : action_end;
      r.end = end;
      if (r.at == end) return fail("type wants text");
      // Checking every character now means unit_keys() cannot come up empty halfway through the
      // Run later.
      for (const char* c = r.at; c < end; ++c) {
        if (!key_for_char(*c)) return fail(std::string("no key types '") + *c + "'");
      }
    } else if (action == "scan") {
      r.action = Action::scan;
      r.at = skip_space(action_end, end);
      r.end = end;
      if (r.at == end) return fail("scan wants hex bytes");
      for (const char* w = r.at; w < end; w = skip_space(word_end(w, end), end)) {
        const std::string word(w, word_end(w, end));
        if (!scan_word(word)) return fail("bad scan code '" + word + "'");
      }
    } else {
      return fail("unknown action '" + std::string(action) + "'");
    }
    push(r);
    ++order_;
  }
  // The heap is built once for all the lines, cheaper than restoring its order after each.
  std::make_heap(heap_.begin(), heap_.end(), later<Run, Run>);
  texts_.push_back(std::move(owned));
  return true;
}

void ScriptKeys::add(std::uint64_t t, std::uint8_t scan, std::uint8_t ch) {
  Run r;
  r.base = t;
  r.order = order_++;
  r.scan = scan;
  r.ch = ch;
  push(r);
  // push_heap takes the last element as the new one, so this must directly follow the append in
  // push().
  std::push_heap(heap_.begin(), heap_.end(), later<Run, Run>);
}

// The heap must not be empty; parse_script() checks next_time() before each call.
emu::KeyEvent ScriptKeys::take() {
  std::pop_heap(heap_.begin(), heap_.end(), later<Run, Run>);
  Run& r = heap_.back();
  Key keys[8];
  const int n = unit_keys(r, keys);
  // The key is copied out before the Run advances, because the second unit_keys() call overwrites
  // the array.
  const Key k = keys[r.index];
  if (++r.index == n && !next_unit(r)) {
    heap_.pop_back();
  } else {
    unit_keys(r, keys);
    r.time = keys[r.index].t;
    // The Run goes back under its next key's time, so other Runs can slip in between. With "ab"
    // typed at 0, a key at 0.03 s comes after the release of a (0.02 s) and before b (0.06 s).
    std::push_heap(heap_.begin(), heap_.end(), later<Run, Run>);
  }
  return emu::KeyEvent{k.t, k.scan, k.ch};
}

bool parse_script(std::string text, std::vector<emu::KeyEvent>& keys, std::string& error) {
  ScriptKeys script;
  if (!script.add_script(std::move(text), error)) return false;
  // Cleared only once the script has parsed, so a bad script leaves the caller's keys alone.
  keys.clear();
  while (script.next_time() != emu::kNever) keys.push_back(script.take());
  return true;
}

}  // namespace host
