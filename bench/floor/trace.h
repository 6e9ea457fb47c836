// What the live game's output needs over a run, recorded headless: each new
// picture's retrace time and changed rows, and every OPL2 write. The floor
// program replays it; the benchmark records it.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct TracePicture {
  std::uint64_t at_us = 0;  // machine time of the retrace that first shows it
  std::bitset<200> rows;    // the rows of the 320 x 200 picture that changed
};
struct TraceWrite {
  std::uint64_t at_us = 0;
  std::uint8_t reg = 0, value = 0;
};
struct Trace {
  std::vector<TracePicture> pictures;
  std::vector<TraceWrite> opl;
  std::uint64_t end_us = 0;  // machine time at the run's end
};

// As text lines: "p TIME ROWS" (ROWS: 50 hex digits, row 0 first, four rows
// a digit), "o TIME REG VALUE" and last "e TIME", in order of time.
bool write_trace(const std::string& path, const Trace& t, std::string& error);
bool read_trace(const std::string& path, Trace& t, std::string& error);

}  // namespace bench
