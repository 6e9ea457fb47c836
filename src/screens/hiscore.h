// The high-score table, qorvan.hi.
#pragma once

#include <cstdint>

namespace qv {

void hiscore(std::uint16_t score);
void getname(char* field);  // a 10-byte name field

}  // namespace qv
