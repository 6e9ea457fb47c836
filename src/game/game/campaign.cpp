// The campaign: waves up the ladder, the score, the screens between them.
#include "game/campaign.h"

#include <cstring>

#include "base/state.h"
#include "dos.h"
#include "game/wave.h"
#include "gfx/font.h"
#include "gfx/gfx.h"
#include "input/keyboard.h"
#include "screens/hiscore.h"
#include "sound/effects.h"

namespace qv {

void (*campaignprobe)(std::uint16_t) = nullptr;
void (*cheatprobe)(bool, bool) = nullptr;

namespace {

// A line of n characters at column 16 - n / 2.
void centred(std::int16_t row, const char* text) {
  const auto n = static_cast<std::int16_t>(std::strlen(text));
  putsxy(static_cast<std::int16_t>(16 - n / 2), row, text);
}

void waitfire() {
  while (!fire) dos::halt();
}

}  // namespace

void climb(std::int16_t& nzebs, std::int16_t& maxbombs) {
  if (++maxbombs > nzebs) {
    ++nzebs;
    maxbombs = 1;
  }
  if (nzebs == 9) {
    nzebs = 8;
    maxbombs = 8;
  }
}

void playgame(std::int16_t nzebs, std::int16_t maxbombs, std::int16_t wave) {
  // Only the title toggles god, so it holds for the whole campaign.
  if (cheatprobe && (god != 0 || nzebs != 0)) cheatprobe(god != 0, nzebs != 0);
  if (nzebs == 0) {
    nzebs = 1;
    maxbombs = 1;
    wave = 1;
  }
  std::uint16_t score = 0;
  std::int16_t killed = 0;
  char line[40];

  gotsr();
  for (;;) {
    const std::int16_t r = play(nzebs, maxbombs);
    initvga();
    fire = 0;

    if (r != -1) {
      // Lost: its removals count for the kills and the score all the same.
      killed += r;
      score = static_cast<std::uint16_t>(score + r * wave);
      putsxy(10, 8, "You're toast!");
      dos::snprintf(line, sizeof line, "You LOST on wave %d", wave);
      centred(9, line);
      dos::snprintf(line, sizeof line, "with a score of %u", static_cast<unsigned>(score));
      centred(10, line);
      dos::snprintf(line, sizeof line, "having blasted %d zebs", killed);
      centred(11, line);
      putsxy(8, 12, "Press fire, loser");
      waitfire();
      // The flash's sound has played out; no note outlives the campaign.
      if (snd) stopall();
      untsr();
      if (campaignprobe) campaignprobe(score);
      hiscore(score);
      return;
    }

    score = static_cast<std::uint16_t>(score + nzebs * wave);
    ++wave;
    killed += nzebs;
    climb(nzebs, maxbombs);

    putsxy(12, 8, "Good job");
    dos::snprintf(line, sizeof line, "You are now on wave %d", wave);
    centred(9, line);
    dos::snprintf(line, sizeof line, "Score: %u", static_cast<unsigned>(score));
    centred(10, line);
    dos::snprintf(line, sizeof line, "Zebtrons killed: %d", killed);
    centred(11, line);
    putsxy(11, 13, "Press fire");
    waitfire();
  }
}

}  // namespace qv
