// The screen file reader: loadtitles on qorvan.scn as the fuzzer writes it;
// a file that loads is then shown as the game shows it, the title picture
// and the story screen (its background wipe and logo) until Esc. A file is
// either loaded or refused with code 3 (code 1 for a record of length 0).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "assets/titles.h"
#include "fuzz.h"
#include "gfx/font.h"
#include "gfx/gfx.h"
#include "input/timer.h"
#include "screens/story.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qvfuzz::InScratch here;
  qvfuzz::writefile("qorvan.scn", data, size);
  bool loaded = false;
  const int status = qvfuzz::runpc(
      [&] {
        qv::loadtitles();
        loaded = true;
        qv::inittimer();
        qv::createfont();
        qv::initvga();
        std::memcpy(qv::screen + 6, qv::title, 63989);
        qv::about();
        qv::stoptimer();
      },
      "0.5 press esc", 5000000);
  qvfuzz::check(loaded ? status == 0 : status == 3 || status == 1,
                "screen file neither loaded nor refused");
  return 0;
}
