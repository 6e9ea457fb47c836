// The headless host's script parser: any text either loads or is refused
// with a line number; the keys it queued stay in time order.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz.h"
#include "headless/headless.h"
#include "host.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  host::HeadlessHost h;
  std::string error;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (!h.load_script_text(text, error)) {
    qvfuzz::check(error.rfind("script line ", 0) == 0, "a refusal without its line");
    return 0;
  }
  std::uint64_t previous = 0;
  emu::KeyEvent ev;
  while (h.take_key(emu::kNever - 1, ev)) {
    qvfuzz::check(ev.time_us >= previous, "keys out of time order");
    previous = ev.time_us;
  }
  return 0;
}
