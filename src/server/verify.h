// Proving a run: the replay played on the headless PC in a child process of
// its own, under limits on memory, CPU time, machine time and wall time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/replay.h"

namespace server {

// What the game did, as the composition root's probes tell it.
struct Witness {
  std::vector<unsigned> scores;  // each finished campaign's, in order
  bool god = false;              // a campaign began with invulnerability on
  bool warp = false;             // a campaign began from the warp screen
  host::Recorder* recorder = nullptr;

  void campaign_over(unsigned score);
  void cheat(bool with_god, bool warped);
};

// The descriptor a verifier writes its report to.
constexpr int kResultFd = 3;

// The verifier's side (`quorvane-verify DIR`): reads the replay
// on standard input, plays it with `entry` on the data files in DIR, every
// file of the game's in memory, and writes what `witness` saw, with the
// canonical replay, as JSON to descriptor 3.
int verify_child(const std::string& data_dir, int (*entry)(int, char**), Witness& witness);

struct Verdict {
  int status = 422;   // 201 when proven, else the answer's status
  std::string error;  // why not
  unsigned score = 0;
  std::string canonical;  // the replay as the PC took it
  std::string hash;       // its SHA-256, hex
};

// AddressSanitizer reserves terabytes of address space for its shadow: in a
// sanitizer build the verifiers go without the memory limit.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryLimited = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMemoryLimited = false;
#else
constexpr bool kMemoryLimited = true;
#endif
#else
constexpr bool kMemoryLimited = true;
#endif

struct VerifyLimits {
  std::uint64_t memory_bytes = 512ull << 20;
  unsigned cpu_seconds = 60;
  unsigned wall_seconds = 120;
};

// Spawns the verifier `exe` on the data files in `data_dir`, and judges
// what it reports.
Verdict verify(const std::string& exe, const std::string& data_dir, const std::string& replay,
               const VerifyLimits& limits = {});

// SHA-256 of `text`, as 64 hex digits.
std::string sha256_hex(const std::string& text);

}  // namespace server
