// The screen file reader: loadtitles on qorvan.scn as the fuzzer writes it;
// a file that loads is then shown as the game shows it, the title picture
// and the story screen (its background wipe and logo) until Esc. A file is
// either loaded or refused with code 3 (code 1 for a record of length 0).
#include <cstddef>
#include <cstdint>

#include "assets/titles.h"
#include "fuzz.h"
#include "gfx/font.h"
#include "input/timer.h"
#include "screens/story.h"
#include "shell/shell.h"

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
        qv::titlescreen();
        qv::about();
        qv::stoptimer();
      },
      "2 press esc", 20000000);
  qvfuzz::check(loaded ? status == 0 : status == 3 || status == 1,
                "screen file neither loaded nor refused");
  return 0;
}
