// The browser host: builds the PC the page asks for and runs the program on
// it. With ?script=... in the page's address it is the deterministic PC of
// the headless host (&shot=T,T,... keeps screens for the page to read,
// &until=T ends the run, &table=HEX is the high-score file to start with);
// otherwise the live PC, which starts the program again after each exit
// once a key is pressed, and records each run for the world table; with
// ?run=ID the live PC plays that run of the world table, which the page has
// fetched.
#pragma once

#include <cstdint>

namespace host {

int run_web(int (*entry)(int, char**));

// The game's probes, set by the entry: a campaign began with god mode or
// from the warp, a campaign ended with `score`. They reach the live run's
// replay and the page, which offers to send the run.
void web_cheat(bool god, bool warped);
void web_campaign_over(std::uint16_t score);

}  // namespace host
