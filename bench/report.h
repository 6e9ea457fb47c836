// The benchmark's table: each figure with its goal, and what it times.
#pragma once

#include <cmath>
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
  // The floor measured in the same run, in the value's unit (NaN: none);
  // with `of_floor` the goal is a multiple of it.
  double floor = std::nan("");
  bool of_floor = false;
  double anchor = std::nan("");  // DOSBox in the same seconds, in the value's unit
  double ratio() const;          // value over the floor, or over the goal
  bool met() const;
};

// Rows of one program, under a title. Another program's rows come as a
// section of their own.
struct Section {
  std::string title;
  std::vector<Row> rows;
};

// Prints the table and writes it to `json`.
void report(const std::vector<Section>& sections, const std::string& json = "bench-results.json");

}  // namespace bench
