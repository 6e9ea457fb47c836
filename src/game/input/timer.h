// The microsecond frame stopwatch on the BIOS event wait.
#pragma once

#include <cstdint>

namespace qv {

void inittimer();
void sethtime();
std::int32_t gethtime();
void stoptimer();  // cancels the event wait before the process ends

}  // namespace qv
