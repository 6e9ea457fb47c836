// The white flash that ends a lost wave: where the palette meets the sound.
#include "base/state.h"
#include "gfx/gfx.h"
#include "sound/effects.h"

namespace qv {

void whitefade() {
  if (snd) playsnd(surprise.data());
  for (std::uint8_t i = 0; i < 64; ++i) {
    waitvrc();
    outc(0, i, i, i);
    outc(224, i, i, i);
    outc(225, i, i, i);
  }
  fadeout();
}

}  // namespace qv
