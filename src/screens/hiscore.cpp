// Placeholder until the high-score table lands.
#include "screens/hiscore.h"

namespace qv {
void hiscore(std::uint16_t) {}
void getname(char*) {}
}  // namespace qv
