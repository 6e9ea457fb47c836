// How loud rendered OPL samples are.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace qvtest {

// A silent chip is not quite 0: a negative half wave at full attenuation reads -1.
constexpr int kQuiet = 4;

// The largest magnitude among samples [from, to) (those that exist).
inline int peak(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to) {
  int p = 0;
  for (std::size_t i = from; i < std::min(to, s.size()); ++i) p = std::max(p, std::abs(int{s[i]}));
  return p;
}

}  // namespace qvtest
