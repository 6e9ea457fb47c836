// The replay header reader: any text is a header or refused with a reason;
// a header read is taken by the host as it starts a run, and written again
// it reads back the same: game arguments, options and table exactly.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/options.h"
#include "core/replay.h"
#include "fuzz.h"

namespace {

bool same(const host::ReplayHeader& a, const host::ReplayHeader& b) {
  return a.game_args == b.game_args && a.no_sound == b.no_sound && a.no_vga == b.no_vga &&
         a.memory_kb == b.memory_kb && a.table == b.table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto h = host::read_replay_header(text, error);
  if (!h) {
    qvfuzz::check(!error.empty(), "a refusal without a reason");
    return 0;
  }
  host::Options o;
  error.clear();
  qvfuzz::check(host::apply_replay_header(*h, o, error), "a header read is not taken");
  qvfuzz::check(o.game_args == h->game_args && o.no_sound == h->no_sound && o.no_vga == h->no_vga &&
                    o.memory_kb == h->memory_kb,
                "the run does not start as the header says");

  const std::string written = host::Recorder(*h).text();
  const auto back = host::read_replay_header(written, error);
  qvfuzz::check(back.has_value(), "a header written does not read back");
  qvfuzz::check(same(*h, *back), "a header written reads back otherwise");
  // The version line is the one thing a stray carriage return may change.
  qvfuzz::check(back->version == h->version || back->version + "\r" == h->version,
                "the version reads back otherwise");
  return 0;
}
