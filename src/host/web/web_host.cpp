#include "web/web_host.h"

#include <emscripten.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "core/keys.h"
#include "core/options.h"
#include "core/pc_settings.h"
#include "core/replay.h"
#include "core/script.h"
#include "core/store.h"
#include "machine.h"
#include "web/web_keys.h"
#include "web/web_pc.h"
#include "web/web_script.h"

// clang-format off
EM_JS(char*, qv_js_param, (const char* name), {
  var v = new URLSearchParams(location.search).get(UTF8ToString(name));
  if (v === null) return 0;
  var n = lengthBytesUTF8(v) + 1;
  var p = _malloc(n);
  stringToUTF8(v, p, n);
  return p;
});
EM_JS(char*, qv_js_param_names, (), {
  var names = Array.from(new URLSearchParams(location.search).keys()).join(",");
  var n = lengthBytesUTF8(names) + 1;
  var p = _malloc(n);
  stringToUTF8(names, p, n);
  return p;
});
EM_JS(void, qv_js_bad_param, (const char* name, const char* why), {
  QV.badParam(UTF8ToString(name), UTF8ToString(why));
});
// The run the page fetched for ?run=ID; null when it has none (it said why).
EM_JS(char*, qv_js_replay, (), {
  var v = QV.replay;
  if (typeof v !== "string") return 0;
  var n = lengthBytesUTF8(v) + 1;
  var p = _malloc(n);
  stringToUTF8(v, p, n);
  return p;
});
EM_JS(void, qv_js_watch, (const char* error), { QV.watching(UTF8ToString(error)); });
EM_JS(void, qv_js_watch_end, (int status), { QV.watchEnd(status); });
EM_JS(void, qv_js_done, (int status), { QV.done(status); });
EM_JS(void, qv_js_again, (), { QV.again(); });
// clang-format on

namespace host {
namespace {

WebPc* g_live = nullptr;
// A replay the page asked to watch in place of the running game.
std::optional<std::string> g_to_watch;

// The page's address parameter `name`; nullopt when absent.
std::optional<std::string> param(const char* name) {
  char* v = qv_js_param(name);
  if (v == nullptr) return std::nullopt;
  std::string s(v);
  std::free(v);
  return s;
}

// The parameters a scripted run reads; a live run reads none of them but
// `script`, which makes the run scripted, and `run`, a run of the world
// table to watch.
constexpr std::array<const char*, 5> kParams = {"script", "shot", "until", "table", "run"};

// Names on the page every parameter the run cannot use; false when the run
// must not start.
bool check_param_names(bool scripted) {
  char* v = qv_js_param_names();
  std::istringstream names(v);
  std::free(v);
  bool ok = true;
  for (std::string n; std::getline(names, n, ',');) {
    if (std::find_if(kParams.begin(), kParams.end(), [&](const char* k) { return n == k; }) ==
        kParams.end()) {
      qv_js_bad_param(n.c_str(), "is not a parameter of this page");
      ok = false;
    } else if (!scripted && n != "script" && n != "run") {
      qv_js_bad_param(n.c_str(), "is read only with script");
    }
  }
  return ok || !scripted;
}

// Names a bad parameter on the page and on the console; the run ends with 2.
int bad_param(const char* name, const char* why) {
  std::fprintf(stderr, "quorvane: parameter %s %s\n", name, why);
  qv_js_bad_param(name, why);
  qv_js_done(2);
  return 2;
}

// A table file to start from, given as hex; false when malformed or unwritable.
bool write_table(const std::string& hex) {
  if (hex.size() % 2 != 0 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return false;
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoul(hex.substr(i, 2), nullptr, 16));
  std::string error;
  return store::replace_file(
      "qorvan.hi", [&](const std::optional<std::string>&) { return std::optional(bytes); }, error);
}

int run_script(const std::string& script, int (*entry)(int, char**)) {
  if (!check_param_names(true)) {
    qv_js_done(2);
    return 2;
  }
  WebScriptHost h;
  h.set_record_opl(false);
  std::string error;
  if (!h.load_script_text(script, error)) return bad_param("script", error.c_str());
  if (const auto shots_text = param("shot")) {
    std::istringstream shots(*shots_text);
    for (std::string t; std::getline(shots, t, ',');) {
      const auto us = parse_seconds(t);
      if (!us) return bad_param("shot", ("has a bad time '" + t + "'").c_str());
      h.keep_shot(*us, t);
    }
  }
  if (const auto table = param("table"); table && !write_table(*table)) {
    return bad_param("table", "is not a table's bytes in hex");
  }
  // A replay plays against the table it carries, in memory.
  if (std::string ignored; read_replay_header(script, ignored)) play_replay_table(h.door(), script);
  if (const auto until = param("until")) {
    const auto us = parse_seconds(*until);
    if (!us) return bad_param("until", ("has a bad time '" + *until + "'").c_str());
    h.set_until(*us);
  }
  emu::Machine machine(h);
  const int status = machine.run(entry, {});
  h.show_last();
  qv_js_done(status);
  return status;
}

// The page's live PC: its handlers reach it for the page's whole life.
WebPc& live_pc() {
  static WebPc pc;
  g_live = &pc;
  return pc;
}

// Plays `replay` on the live PC at the wall clock's pace, its keys in place
// of the page's, against the table it carries (one without plays against
// the watcher's, read only); a restart plays it again. False with `error`
// when it is no replay.
bool run_watch(const std::string& replay, int (*entry)(int, char**), std::string& error) {
  const auto header = read_replay_header(replay, error);
  Options o;
  std::vector<emu::KeyEvent> keys;
  if (!header || !apply_replay_header(*header, o, error) || !parse_script(replay, keys, error))
    return false;
  WebPc& pc = live_pc();
  play_replay_table(pc.door(), replay);
  pc.watch(std::move(keys), replay_scores(replay).size());
  const emu::Settings settings = pc_settings(o);
  for (;;) {
    int status = 0;
    pc.power_on();
    {
      emu::Machine machine(pc, settings);
      status = machine.run(entry, o.game_args);
    }
    if (pc.take_restart()) continue;
    qv_js_watch_end(status);
    pc.wait_for_key();
    if (!pc.take_restart()) return true;
  }
}

int run_live(int (*entry)(int, char**)) {
  WebPc& pc = live_pc();
  check_param_names(false);
  // ?run=ID: null when the page has no run to play (it said why).
  if (char* text = param("run") ? qv_js_replay() : nullptr) {
    g_to_watch = text;
    std::free(text);
  }
  pc.record(replay_header(Options{}));
  for (;;) {
    // A replay to watch; one that cannot be played leaves the game to play.
    if (g_to_watch) {
      const std::string replay = *std::exchange(g_to_watch, std::nullopt);
      std::string error;
      qv_js_watch("");
      if (run_watch(replay, entry, error)) return 0;
      qv_js_watch(error.c_str());
    }
    int status = 0;
    pc.power_on();
    {
      emu::Machine machine(pc);
      status = machine.run(entry, {});
    }
    // A restart is a fresh power-on at once, or the replay asked for.
    if (pc.take_restart()) continue;
    qv_js_done(status);
    pc.wait_for_key();
    pc.take_restart();
    qv_js_again();
  }
}

}  // namespace

void web_cheat(bool, bool) {
  if (g_live) g_live->cheat();
}

void web_campaign_over(std::uint16_t score) {
  if (g_live) g_live->campaign_over(score);
}

int run_web(int (*entry)(int, char**)) {
  if (chdir("/qv") != 0) {
    std::fputs("quorvane: no /qv folder with the data files\n", stderr);
    return 2;
  }
  if (const auto script = param("script")) return run_script(*script, entry);
  return run_live(entry);
}

}  // namespace host

// ---- what the page calls

extern "C" {

// A key at a KeyboardEvent.code position went down (a typematic repeat goes
// down again) or up, with the character it types (0: none known). Returns
// whether the PC has that key.
EMSCRIPTEN_KEEPALIVE int qv_key(const char* code, int down, int ch) {
  const int id = host::web_key_id(code);
  if (id == 0) return 0;
  if (host::g_live) {
    host::g_live->push_key(host::set1_codes(id), down != 0, static_cast<std::uint8_t>(ch));
  }
  return 1;
}

// A character typed in the page's text field: its key on a US keyboard,
// pressed and let go, with shift when it needs it.
EMSCRIPTEN_KEEPALIVE void qv_type(int ch) {
  const auto k = host::key_for_char(static_cast<char>(ch));
  if (!k || !host::g_live) return;
  const auto shift = host::set1_codes(0x2A);
  const auto key = host::set1_codes(k->scan);
  if (k->shift) host::g_live->push_key(shift, true, 0);
  host::g_live->push_key(key, true, static_cast<std::uint8_t>(ch));
  host::g_live->push_key(key, false, 0);
  if (k->shift) host::g_live->push_key(shift, false, 0);
}

// The live run's replay so far (empty when it records none), valid until
// the next call.
EMSCRIPTEN_KEEPALIVE const char* qv_replay_text() {
  static std::string text;
  text = host::g_live ? host::g_live->replay_text() : "";
  return text.c_str();
}

// Plays the replay `text` in place of the running game.
EMSCRIPTEN_KEEPALIVE void qv_watch(const char* text) {
  if (!host::g_live) return;
  host::g_to_watch = text;
  host::g_live->request_restart();
}

EMSCRIPTEN_KEEPALIVE void qv_pause(int paused) {
  if (host::g_live) host::g_live->set_paused(paused != 0);
}

// The last picture handed to the page, handed again whole.
EMSCRIPTEN_KEEPALIVE void qv_repeat() {
  if (host::g_live) host::g_live->view().repeat();
}

// A fresh power-on: the running program is stopped and started again.
EMSCRIPTEN_KEEPALIVE void qv_restart() {
  if (host::g_live) host::g_live->request_restart();
}

EMSCRIPTEN_KEEPALIVE int qv_audio_rate() {
  return host::WebAudio::rate();
}

EMSCRIPTEN_KEEPALIVE void qv_audio_begin(int frames) {
  if (host::g_live) host::g_live->audio().begin(frames);
}

// Samples the emulated chip has produced so far (its rests not counted).
EMSCRIPTEN_KEEPALIVE double qv_audio_emulated() {
  return host::g_live ? static_cast<double>(host::g_live->audio().emulated()) : 0;
}

// The next `frames` samples (16-bit), or null when there is no sound.
EMSCRIPTEN_KEEPALIVE const std::int16_t* qv_audio_render(int frames) {
  if (!host::g_live) return nullptr;
  return host::g_live->audio().render(host::g_live->wall_us(), frames);
}

}  // extern "C"
