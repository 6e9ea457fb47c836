// The host's own command-line options: quorvane [host options] [--] [game arguments].
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace host {

struct Options {
  bool headless = false;
  std::string script;                                        // --script FILE
  std::vector<std::pair<std::uint64_t, std::string>> shots;  // --shot TIME:FILE.png
  std::optional<std::uint64_t> until_us;                     // --until TIME
  bool no_vga = false;                                       // --no-vga
  std::optional<std::size_t> memory_kb;                      // --memory KB (none: the PC's own)
  bool no_sound = false;                                     // --no-sound
  std::string wav;                                           // --wav FILE
  std::string opl_log;                                       // --opl-log FILE
  int scale = 0;                                             // --scale N (0: fit the desktop)
  bool scale_given = false;                                  // --scale on the command line
  bool fullscreen = false;                                   // --fullscreen
  bool integer_scaling = false;                              // --integer-scaling
  bool no_border = false;                                    // --no-border
  bool pause_unfocused = false;                              // --pause-unfocused
  std::string renderer = "auto";                             // --renderer auto|software|gpu
  bool spin_waits = false;                                   // --spin-waits
  std::string record;                                        // --record FILE
  std::string replay;                                        // --replay FILE
  bool help = false;
  bool version = false;                // --version
  std::vector<std::string> game_args;  // what the program sees, argv[1..]
};

// Parses argv over `start` (the defaults, or the settings file's); on an
// error returns nullopt and sets `error`.
std::optional<Options> parse_options(int argc, char** argv, std::string& error, Options start = {});
// Seconds ("4.5") to microseconds; nullopt when malformed.
std::optional<std::uint64_t> parse_seconds(const std::string& text);
// The text of --help.
const char* usage();

}  // namespace host
