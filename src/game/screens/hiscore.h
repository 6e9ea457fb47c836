// The high-score table, qorvan.hi.
#pragma once

#include <cstdint>

namespace qv {

// The table used when there is no file: name k scores 1000 - 100k.
extern const char defnames[10][10];

void hiscore(std::uint16_t score);
void getname(char* field);  // a 10-byte name field

}  // namespace qv
