// Placeholder until the BIOS font lands: every glyph a box.
#include "pc/font8x8.h"

namespace emu {
namespace {
constexpr std::array<Glyph8, 96> make() {
  std::array<Glyph8, 96> f{};
  for (auto& g : f) g = {0xFF, 0x81, 0x81, 0x81, 0x81, 0x81, 0xFF, 0x00};
  f[0] = {};
  return f;
}
}  // namespace
const std::array<Glyph8, 96> kFont8x8 = make();
}  // namespace emu
