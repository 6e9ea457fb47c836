// The browser host: builds the PC the page asks for and runs the program on
// it. With ?script=... in the page's address it is the deterministic PC of
// the headless host (&shot=T,T,... keeps screens for the page to read,
// &until=T ends the run, &table=HEX is the high-score file to start with);
// otherwise the live PC, which starts the program again after each exit
// once a key is pressed.
#pragma once

namespace host {

int run_web(int (*entry)(int, char**));

}  // namespace host
