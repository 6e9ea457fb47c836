// The reader of the runs the world table's server is sent: any text is
// either refused with a reason or read into a header the server plays, its
// claims in range and its keys in time order within the machine-time limit.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/replay.h"
#include "fuzz.h"
#include "submission.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto s = server::read_submission(text, error);
  if (!s) {
    qvfuzz::check(!error.empty(), "a refusal without a reason");
    return 0;
  }
  qvfuzz::check(!s->header.no_vga && !s->header.memory_kb, "an option that changes the game");
  qvfuzz::check(s->header.game_args.size() <= 1, "game arguments the game does not take");
  for (unsigned c : s->claims) qvfuzz::check(c <= 65535, "a claim past 16 bits");
  std::uint64_t previous = 0;
  for (const auto& k : s->keys) {
    qvfuzz::check(k.time_us >= previous, "keys out of time order");
    qvfuzz::check(k.time_us <= server::kMaxMachineUs, "a key past the machine-time limit");
    previous = k.time_us;
  }
  // What the verifier then does with it: the header taken as a run's options.
  host::Options o;
  o.headless = true;
  std::string why;
  qvfuzz::check(host::apply_replay_header(s->header, o, why), "a header the host refuses");
  return 0;
}
