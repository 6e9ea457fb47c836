// A submitted replay read strictly: its header, its claims and its keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/replay.h"
#include "host.h"

namespace server {

// The largest replay taken.
constexpr std::size_t kMaxReplayBytes = 1u << 20;
// The most machine time a run may take: no key may come later.
constexpr std::uint64_t kMaxMachineUs = 6ull * 3600 * 1000000;

struct Submission {
  host::ReplayHeader header;
  std::vector<unsigned> claims;     // each "# score N", in order
  std::vector<emu::KeyEvent> keys;  // in time order
};

// Reads `text` as a replay the server will play: the header must name no
// option that changes the game (--memory, --no-vga) and no game argument but
// /v; every comment whose first word is "score" must be "# score N" with N
// digits only, at most 65535; the keys must parse and end within
// kMaxMachineUs. Nullopt with `error` otherwise.
std::optional<Submission> read_submission(const std::string& text, std::string& error);

// True when `name` is 1 to 20 printable characters of valid UTF-8.
bool valid_name(const std::string& name);

}  // namespace server
