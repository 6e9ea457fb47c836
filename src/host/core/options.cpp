#include "core/options.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <utility>

namespace host {

namespace {

// A whole number of plain decimal digits within [lo, hi]; nullopt otherwise
// (empty, signed, blank-padded, out of range).
std::optional<long> parse_int(const std::string& text, long lo, long hi) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  long v = 0;
  if (std::from_chars(text.data(), text.data() + text.size(), v).ec != std::errc{} || v < lo ||
      v > hi)
    return std::nullopt;
  return v;
}

}  // namespace

std::optional<std::uint64_t> parse_seconds(const std::string& text) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || end != text.c_str() + text.size() || !(v >= 0) || v > 1e9) return std::nullopt;
  return static_cast<std::uint64_t>(v * 1e6 + 0.5);
}

const char* usage() {
  return "usage: quorvane [host options] [--] [game arguments]\n"
         "\n"
         "The game takes one argument of its own: /v skips the VGA test.\n"
         "\n"
         "Desktop:\n"
         "  --scale N           window of N x 320 by N x 240 pixels, at most the screen;\n"
         "                      0: the largest that fits the screen\n"
         "  --fullscreen        start in fullscreen (F11 or Alt+Enter toggles)\n"
         "  --integer-scaling   whole multiples of the picture's rows, at 4:3\n"
         "  --no-border         black border instead of the VGA overscan colour\n"
         "  --pause-unfocused   stop the PC while the window is in the background\n"
         "  --no-sound          no sound card: the game runs silent\n"
         "  --renderer R        auto (default), software or gpu: auto draws on the\n"
         "                      CPU without loading GL when there is no GPU device,\n"
         "                      or when the GL driver itself rasterises on the CPU\n"
         "\n"
         "Headless (no window, no sound device, virtual time; the options below\n"
         "need --headless):\n"
         "  --headless          run on the virtual PC\n"
         "  --script FILE       keys, one event a line: TIME ACTION, where TIME is\n"
         "                      seconds since power-on (4.5) or +SECONDS after the\n"
         "                      previous line, and ACTION is press KEY, down KEY,\n"
         "                      up KEY, type TEXT or scan HEX...\n"
         "  --shot TIME:FILE    save the screen at machine time TIME as a PNG\n"
         "                      (repeatable)\n"
         "  --until TIME        stop at machine time TIME (exit status 124)\n"
         "  --wav FILE          write the sound of the run to a WAV file\n"
         "\n"
         "Records and replays (any host):\n"
         "  --opl-log FILE      write every OPL2 register write: TIME REG VALUE\n"
         "  --record FILE       write every key the PC takes, at its machine time, as\n"
         "                      a script with the run's options and final scores\n"
         "  --replay FILE       play a recorded run again (desktop: in the window at\n"
         "                      real speed, game keys ignored; headless: as --script),\n"
         "                      with the options it was recorded with\n"
         "\n"
         "The world table (on its own):\n"
         "  --submit URL FILE --name NAME\n"
         "                      send a recorded run to a world table's server\n"
         "                      (http://HOST:PORT), which plays it to prove it: prints\n"
         "                      the verified score and rank, or why it was refused\n"
         "\n"
         "Machine:\n"
         "  --no-vga            the adapter fails the VGA test\n"
         "  --memory KB         conventional memory free for the game (default 640)\n"
         "  --help              this text\n"
         "  --version           the version and the libraries it runs on\n"
         "\n"
         "Benchmark:\n"
         "  --spin-waits        the PC polls its clock instead of sleeping while the\n"
         "                      game waits (the naive baseline for CPU use)\n"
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
         "  F9, Pause           pause: the PC, its clock and its sound stop\n"
         "  F6, Ctrl+M          sound off or on\n"
         "  F7, F8              volume down, up\n"
         "  Controller: A B X Y fire, d-pad or left stick the arrows, Start 1, Back\n"
         "  Enter, left shoulder a key picker (d-pad, A types, B closes), Guide or\n"
         "  the right stick's click sound off or on.\n"
         "  More keys for the game's keys, and every setting, in\n"
         "  $XDG_CONFIG_HOME/quorvane/quorvane.conf (~/.config/quorvane/quorvane.conf).\n";
}

std::optional<Options> parse_options(int argc, char** argv, std::string& error, Options start) {
  Options o = std::move(start);
  int i = 1;
  auto value = [&](const std::string& name) -> std::optional<std::string> {
    if (i + 1 >= argc) {
      error = name + " needs a value";
      return std::nullopt;
    }
    return std::string(argv[++i]);
  };
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (a.rfind("--", 0) != 0) break;
    if (a == "--headless") {
      o.headless = true;
    } else if (a == "--script") {
      auto v = value(a);
      if (!v) return std::nullopt;
      o.script = *v;
    } else if (a == "--shot") {
      auto v = value(a);
      if (!v) return std::nullopt;
      const auto colon = v->find(':');
      const auto t = colon == std::string::npos ? std::nullopt : parse_seconds(v->substr(0, colon));
      if (!t || colon + 1 >= v->size()) {
        error = "--shot wants TIME:FILE.png, not '" + *v + "'";
        return std::nullopt;
      }
      o.shots.emplace_back(*t, v->substr(colon + 1));
    } else if (a == "--until") {
      auto v = value(a);
      if (!v) return std::nullopt;
      o.until_us = parse_seconds(*v);
      if (!o.until_us) {
        error = "--until wants seconds, not '" + *v + "'";
        return std::nullopt;
      }
    } else if (a == "--no-vga") {
      o.no_vga = true;
    } else if (a == "--memory") {
      auto v = value(a);
      if (!v) return std::nullopt;
      const auto kb = parse_int(*v, 0, 1024);
      if (!kb) {
        error = "--memory wants kilobytes from 0 to 1024, not '" + *v + "'";
        return std::nullopt;
      }
      o.memory_kb = static_cast<std::size_t>(*kb);
    } else if (a == "--no-sound") {
      o.no_sound = true;
    } else if (a == "--wav") {
      auto v = value(a);
      if (!v) return std::nullopt;
      o.wav = *v;
    } else if (a == "--opl-log") {
      auto v = value(a);
      if (!v) return std::nullopt;
      o.opl_log = *v;
    } else if (a == "--scale") {
      auto v = value(a);
      if (!v) return std::nullopt;
      const auto n = parse_int(*v, 0, 16);
      if (!n) {
        error = "--scale wants a whole number from 0 to 16, not '" + *v + "'";
        return std::nullopt;
      }
      o.scale = static_cast<int>(*n);
      o.scale_given = true;
    } else if (a == "--fullscreen") {
      o.fullscreen = true;
    } else if (a == "--integer-scaling") {
      o.integer_scaling = true;
    } else if (a == "--no-border") {
      o.no_border = true;
    } else if (a == "--pause-unfocused") {
      o.pause_unfocused = true;
    } else if (a == "--renderer") {
      auto v = value(a);
      if (!v) return std::nullopt;
      if (*v != "auto" && *v != "software" && *v != "gpu") {
        error = "--renderer wants auto, software or gpu, not '" + *v + "'";
        return std::nullopt;
      }
      o.renderer = *v;
    } else if (a == "--record" || a == "--replay") {
      auto v = value(a);
      if (!v) return std::nullopt;
      (a == "--record" ? o.record : o.replay) = *v;
    } else if (a == "--spin-waits") {
      o.spin_waits = true;
    } else if (a == "--help") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else {
      error = "unknown option " + a + " (see --help)";
      return std::nullopt;
    }
  }
  for (; i < argc; ++i) o.game_args.emplace_back(argv[i]);
  if (!o.replay.empty() && !o.script.empty()) {
    error = "--replay plays its own keys: no --script with it";
    return std::nullopt;
  }
  // The window has no script, no virtual clock to stop and no file sound.
  if (!o.headless && !o.help) {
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
