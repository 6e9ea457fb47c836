// The browser's entry: the game on the PC the web host builds, afresh for
// every run in the page's one process.
#include "game/campaign.h"
#include "shell/shell.h"
#include "web/web_host.h"

namespace {

int game(int argc, char** argv) {
  qv::freshrun();
  qv::campaignprobe = &host::web_campaign_over;
  qv::cheatprobe = &host::web_cheat;
  return qv::main(argc, argv);
}

}  // namespace

int main() {
  return host::run_web(&game);
}
