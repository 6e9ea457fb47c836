// The settings reader: any file is read (or refused when larger than the
// cap), each bad line named by file and line, and the values it gives stay
// in their ranges. The window's lines written over any file read back as
// written, and a second write of the same lines changes nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/settings.h"
#include "fuzz.h"

namespace {

constexpr const char* kFile = "quorvane.conf";

void check_ranges(const host::Settings& s) {
  qvfuzz::check(s.scale >= 0 && s.scale <= 16, "scale out of range");
  qvfuzz::check(s.volume >= 0 && s.volume <= 100, "volume out of range");
  qvfuzz::check(s.renderer == "auto" || s.renderer == "software" || s.renderer == "gpu",
                "an unknown renderer taken");
  qvfuzz::check(s.width >= 0 && s.width <= 65535 && s.height >= 0 && s.height <= 65535,
                "window size out of range");
  for (const host::KeyBinding& k : s.keys)
    qvfuzz::check(!k.host_key.empty() && k.line > 0, "a key binding without a key or a line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qvfuzz::InScratch in;
  qvfuzz::writefile(kFile, data, size);
  host::Settings s;
  std::vector<std::string> messages;
  const bool read = host::load_settings(kFile, s, messages);
  qvfuzz::check(read == (size <= (64u << 10)), "a file under the cap refused, or one over it read");
  for (const std::string& m : messages) {
    const std::string lead = std::string(kFile) + ":";
    qvfuzz::check(m.rfind(lead, 0) == 0 && m.size() > lead.size() && m[lead.size()] >= '1' &&
                      m[lead.size()] <= '9',
                  "a message without its line");
  }
  check_ranges(s);

  host::Settings w;
  w.fullscreen = true;
  w.width = 1280;
  w.height = 960;
  w.x = -5;
  const auto values = host::window_values(w);
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string once = host::updated_settings(text, values);
  qvfuzz::check(host::updated_settings(once, values) == once, "a second write changed the file");
  if (once.size() > (64u << 10)) return 0;
  qvfuzz::writefile(kFile, reinterpret_cast<const std::uint8_t*>(once.data()), once.size());
  host::Settings back;
  messages.clear();
  qvfuzz::check(host::load_settings(kFile, back, messages), "the written file cannot be read");
  qvfuzz::check(back.fullscreen && back.width == 1280 && back.height == 960 && back.x == -5 &&
                    !back.y.has_value(),
                "the window's lines do not read back as written");
  return 0;
}
