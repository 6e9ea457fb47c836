// Placeholder until the stopwatch lands.
#include "input/timer.h"

namespace qv {
void inittimer() {}
void sethtime() {}
std::int32_t gethtime() { return 0x7FFFFFFF; }
void stoptimer() {}
}  // namespace qv
