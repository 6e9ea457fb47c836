// The signals that ask a run to end (SIGINT, SIGTERM, SIGHUP, SIGQUIT): once
// caught they only note themselves, and the host ends the run through its
// exit path, so that what it writes (a replay, a WAV, an OPL log) is kept
// whole up to that moment.
#pragma once

#include <string>

namespace host {

// From now on those four signals end the run politely instead of the
// process at once (a signal ignored when the process started stays ignored).
void catch_interruptions();
// The signal that asked the run to end; 0 while none has.
int interruption();
// The exit status of a run ended by `signal`: 128 + its number.
inline int interrupted_status(int signal) {
  return 128 + signal;
}
// "interrupted by SIGINT": the line said when a run ends so.
std::string interruption_text(int signal);

}  // namespace host
