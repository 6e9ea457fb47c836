// The benchmark's table: each figure with its goal, and what it times.
#pragma once

#include <string>
#include <vector>

namespace bench {

std::string fmt(double v);

struct Spread {
  double min = 0, median = 0, max = 0;
  int n = 0;
  std::string range() const;  // "min .. max"
  std::string text() const;   // "median (min .. max)"
};
Spread spread(const std::vector<double>& v);

enum class Goal { at_most, at_least, reported };

struct Row {
  std::string figure;
  double value;
  std::string unit;
  double goal;
  Goal kind;
  std::string what;  // what it times, from where to where
  bool met() const;
};

// Prints the table and writes bench-results.json.
void report(const std::vector<Row>& rows);

}  // namespace bench
