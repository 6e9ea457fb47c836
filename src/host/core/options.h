// The host's own command-line options: quorvane [host options] [--] [game arguments].
#pragma once

#include <cstdint>
#include <optional>
#include <span>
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
  bool crt = false;                                          // --crt
  bool pause_unfocused = false;                              // --pause-unfocused
  std::string renderer = "auto";                             // --renderer auto|software|gpu
  bool spin_waits = false;                                   // --spin-waits
  std::string record;                                        // --record FILE
  std::string replay;                                        // --replay FILE
  bool help = false;
  bool version = false;                // --version
  std::vector<std::string> game_args;  // what the program sees, argv[1..]
};

// One host option: its name and argument (empty for a switch), where it
// belongs, what it does (`help`, in --help and the manual alike) and what the
// manual and the README add (`more`). `apply` sets it from its argument;
// false with `error` (the option's name given) when the argument is wrong.
struct HostOption {
  const char* name;
  const char* arg;
  int group;  // an index into option_groups()
  const char* help;
  const char* more;
  bool (*apply)(Options& o, const std::string& name, const std::string& arg, std::string& error);
};

// A heading of the options: its title and what holds for all of it.
struct OptionGroup {
  const char* title;
  const char* note;
};

// Every host option, in the order --help, the manual and the README list them.
std::span<const HostOption> host_options();
std::span<const OptionGroup> option_groups();
// An option's or a group's text with its `code` and {values} between the
// marks given ("" to drop them).
std::string options_text(const std::string& text, const std::string& code_on,
                         const std::string& code_off, const std::string& value_on,
                         const std::string& value_off);

// Parses argv over `start` (the defaults, or the settings file's); on an
// error returns nullopt and sets `error`.
std::optional<Options> parse_options(int argc, char** argv, std::string& error, Options start = {});
// Seconds ("4.5") to microseconds; nullopt when malformed.
std::optional<std::uint64_t> parse_seconds(const std::string& text);
// The text of --help.
const char* usage();

}  // namespace host
