// The state that lasts for a whole run, as the program image starts with it.
#include <array>
#include <cstdint>

#include "game/campaign.h"
#include "game/wave.h"
#include "input/keyboard.h"
#include "screens/story.h"
#include "shell/shell.h"
#include "sound/effects.h"

namespace qv {

namespace {

// Read at load, before anything runs.
struct RunState {
  std::uint8_t snd = qv::snd, god = qv::god, lastvoice = qv::lastvoice;
  std::uint8_t fire = qv::fire, left = qv::left, right = qv::right;
  std::array<std::uint8_t, 6> scanhist = qv::scanhist;
  std::array<std::uint8_t, 7> barpos = qv::barpos;
  std::array<std::int8_t, 7> barvel = qv::barvel;
  std::uint8_t barbright = qv::barbright, barticks = qv::barticks;
  void (*waveprobe)(const WaveState&) = qv::waveprobe;
  void (*campaignprobe)(std::uint16_t) = qv::campaignprobe;
  void (*cheatprobe)(bool, bool) = qv::cheatprobe;
};
const RunState atload;

}  // namespace

void freshrun() {
  snd = atload.snd;
  god = atload.god;
  lastvoice = atload.lastvoice;
  fire = atload.fire;
  left = atload.left;
  right = atload.right;
  scanhist = atload.scanhist;
  barpos = atload.barpos;
  barvel = atload.barvel;
  barbright = atload.barbright;
  barticks = atload.barticks;
  waveprobe = atload.waveprobe;
  campaignprobe = atload.campaignprobe;
  cheatprobe = atload.cheatprobe;
}

}  // namespace qv
