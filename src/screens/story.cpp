// Placeholder until the story screen lands.
#include "screens/story.h"

namespace qv {
std::array<std::uint8_t, 7> barpos{121, 130, 139, 148, 157, 166, 175};
std::array<std::int8_t, 7> barvel{3, 3, 3, 3, 3, 3, 3};
std::uint8_t barbright = 0, barticks = 0;
void about() {}
void advback(std::uint8_t) {}
}  // namespace qv
