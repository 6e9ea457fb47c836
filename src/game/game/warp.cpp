// The level-warp screen and the invulnerability toggle.
#include "game/warp.h"

#include "base/state.h"
#include "dos.h"
#include "game/campaign.h"
#include "gfx/blit.h"
#include "gfx/font.h"
#include "gfx/gfx.h"

namespace qv {

void warpcode() {
  initvga();
  putsdxy(60, 8, "Left and right change");
  putsdxy(95, 9, "Enter confirms");
  putsdxy(110, 10, "ESC Cancels");

  std::int16_t level = 1;
  int c = 0;
  char line[24];
  for (;;) {
    dos::snprintf(line, sizeof line, "WARP TO LEVEL %2d", level);
    // Text drawing sets only ink pixels, so the old number, whose digits sit at x = 230 and 240,
    // must be wiped first.
    clear(220, 70, 260, 79);
    putsxy(9, 7, line);
    c = dos::getch();
    // An arrow key arrives as 0 and then a scan code, 77 for right and 75 for left, so a second
    // read is needed.
    const int e = c == 0 ? dos::getch() : 0;
    if (e == 77 && level < 36) ++level;
    if (e == 75 && level > 1) --level;
    if (c == 13 || c == 32 || c == 27) break;
  }
  if (c == 27) return;

  // Level L is rung L of the ladder.
  std::int16_t nzebs = 1, maxbombs = 0;
  // Starting one step below the first rung, level 1 gives (1, 1), level 3 gives (2, 2) and level
  // 36 gives (8, 8).
  for (std::int16_t i = 0; i < level; ++i) climb(nzebs, maxbombs);
  playgame(nzebs, maxbombs, level);
}

void togglegod() {
  clear(90, 190, 130, 199);
  if (god) {
    god = 0;
    putsxy(0, 19, "GOD MODE OFF");
  } else {
    god = 1;
    putsxy(0, 19, "GOD MODE ON ");
  }
}

}  // namespace qv
