// Replays: every scan code the PC took, at the machine time it took it, kept
// as a headless script under a header that says how the run was started.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/options.h"

namespace host {

class Door;

// The high-score file a replay carries, as the program names it.
constexpr const char* kTableFile = "qorvan.hi";
// The most of it the program reads.
constexpr std::size_t kTableBytes = 120;

// The high-score table a run started from, as its replay keeps it.
struct StartTable {
  bool exists = false;  // false: there was no file
  std::string bytes;    // the file's first kTableBytes bytes (fewer for a short file)
  bool operator==(const StartTable&) const = default;
};

// How a recorded run was started: what changes what the game does.
struct ReplayHeader {
  std::string version;
  std::vector<std::string> game_args;
  bool no_sound = false;
  bool no_vga = false;
  std::optional<std::size_t> memory_kb;  // none: the PC's own
  // The line after the options: "# table" and the bytes in hex, or
  // "# table none". None: a replay without the line (version 1.0 wrote none),
  // which plays against the watcher's table.
  std::optional<StartTable> table;
};

// The `# table` line of `t`, without its newline.
std::string table_line(const StartTable& t);
// The table a `# table` line gives (a carriage return at its end allowed);
// nullopt when `line` is not one (not "# table", bad hex, too many bytes).
std::optional<StartTable> read_table_line(std::string_view line);
// The table a run starts from: a replay's own (`replay`, its header) when
// it carries one; otherwise the watcher's, as the high-score file in the
// current folder holds it now (what the program's read of it would see).
StartTable start_table(const ReplayHeader* replay = nullptr);
// From now on the program's high-score file is `t`, held by `door` in
// memory: the program's reads see it and its saves stay there, so that the
// file in the folder is never written.
void keep_table(Door& door, const StartTable& t);
// keep_table with the start_table of the replay whose text is `replay`.
void play_replay_table(Door& door, const std::string& replay);

// The program's version, as a replay's header gives it.
const char* program_version();

// The header of a run started with `o`.
ReplayHeader replay_header(const Options& o);

// Machine time as script seconds with all six decimals ("12.000250"), which
// parse_seconds reads back to the same microsecond.
std::string script_seconds(std::uint64_t us);

// Keeps a run's replay as it goes: the keys from the CPU thread, a copy of
// the whole at any moment from any thread.
class Recorder {
 public:
  explicit Recorder(ReplayHeader header) : header_(std::move(header)) {}

  // A scan code the PC took at machine time t, with the character the
  // host's keyboard layout gave it (0: none).
  void key(std::uint64_t t, std::uint8_t scan, std::uint8_t ch = 0);
  // A campaign ended with this score.
  void campaign_over(unsigned score);
  // The PC turned out to have no sound card (no sound device to play it).
  void set_no_sound();
  // The PC powered on afresh: the run so far is dropped, the header kept.
  void restart();

  std::size_t keys() const;
  // The replay file as it stands.
  std::string text() const;

 private:
  mutable std::mutex mu_;
  ReplayHeader header_;
  std::string lines_;
  std::size_t keys_ = 0;
  std::vector<unsigned> scores_;
};

// A replay's header, from its comment lines; nullopt and `error` when the
// text does not begin like a replay.
std::optional<ReplayHeader> read_replay_header(const std::string& text, std::string& error);

// The final scores a replay's end gives, in order.
std::vector<unsigned> replay_scores(const std::string& text);

// Takes a replay's header into `o`: its game arguments and machine options.
// False with `error` when `o` asks for something the replay was not
// recorded with (a different option or argument given on the command line).
bool apply_replay_header(const ReplayHeader& h, Options& o, std::string& error);

// Reads the replay file `o.replay`, takes its header into `o` (warning on
// standard error when another version recorded it) and gives its text in
// `script` and its header in `header` (when given); false with `error`.
bool open_replay(Options& o, std::string& script, std::string& error,
                 ReplayHeader* header = nullptr);

// Writes `text` to a new file at `path`: never over an existing file, never
// through a symbolic link. False with `error` (errno's text) otherwise; with
// `exists` set when the name was taken.
bool write_new_file(const std::string& path, const std::string& text, std::string& error,
                    bool* exists = nullptr);

}  // namespace host
