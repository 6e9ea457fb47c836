// quorvane-verify DIR: one run proven for quorvane-server, which starts it
// for each submission. The game on the headless PC, with its probes telling
// the witness what it did; nothing of the server's libraries, so that it
// starts fast.
#include <cstdio>
#include <cstring>

#include "game/campaign.h"
#include "shell/shell.h"
#include "verify.h"

namespace {

// What the game did in the run being verified, told by its probes.
server::Witness* g_witness = nullptr;

void campaign_over(std::uint16_t score) {
  if (g_witness) g_witness->campaign_over(score);
}

void cheat(bool god, bool warped) {
  if (g_witness) g_witness->cheat(god, warped);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-') {
    std::fputs(
        "usage: quorvane-verify DATA_DIR\n"
        "Started by quorvane-server for each submitted run: reads the replay on standard\n"
        "input, plays it on the data files in DATA_DIR and reports on descriptor 3.\n",
        stderr);
    return 2;
  }
  server::Witness witness;
  g_witness = &witness;
  qv::campaignprobe = &campaign_over;
  qv::cheatprobe = &cheat;
  return server::verify_child(argv[1], &qv::main, witness);
}
