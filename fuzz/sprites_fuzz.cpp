// The sprite file reader: allocspr and loadsprites on qorvan.spr as the
// fuzzer writes it, then every image drawn at the extremes of the places the
// wave draws it. A file is either loaded or refused with code 2.
#include <cstddef>
#include <cstdint>

#include "assets/sprites.h"
#include "fuzz.h"
#include "gfx/blit.h"
#include "gfx/gfx.h"

namespace {

void drawall() {
  qv::initvga();
  for (int i = 0; i < 6; ++i) {
    qv::putimage(0, 0, qv::zeb[i]);
    qv::putimage(285, 126, qv::zeb[i]);
  }
  for (int i = 0; i < 4; ++i) {
    qv::putimage(10, 36, qv::ammo[i]);
    qv::putimage(295, 200, qv::ammo[i]);
  }
  for (int i = 0; i < 2; ++i) {
    qv::putimage(0, 165, qv::pc[i]);
    qv::putimage(280, 165, qv::pc[i]);
  }
  qv::pi2(10, -17, qv::harpoon);
  qv::pi2(290, 181, qv::harpoon);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qvfuzz::InScratch here;
  qvfuzz::writefile("qorvan.spr", data, size);
  bool loaded = false;
  const int status = qvfuzz::runpc(
      [&] {
        qv::allocspr();
        qv::loadsprites();
        loaded = true;
        drawall();
      },
      "", 1000000);
  qvfuzz::check(loaded ? status == 0 : status == 2, "sprite file neither loaded nor refused");
  return 0;
}
