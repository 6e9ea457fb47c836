// Files for the tests: where the build and the sources are, a whole file
// read at once, and scratch folders that go with the test.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qvtest {

// The data files a run of the game needs, as the build writes them.
constexpr std::array<const char*, 2> kDataFiles = {"qorvan.spr", "qorvan.scn"};

// Path of a built file (the binary, a tool, a data file) and of a source file.
std::string built(const std::string& name);
std::string source(const std::string& name);

// The whole of a file's bytes ("" when it cannot be read).
std::string slurp(const std::string& path);
std::vector<std::uint8_t> slurp_bytes(const std::string& path);
// Its lines, without their newlines.
std::vector<std::string> lines(const std::string& path);

// A new empty folder under the system's temporary folder, removed with all
// it holds when it goes.
struct TempFolder {
  explicit TempFolder(const std::string& prefix = "qvtest");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::string path;
  std::string file(const std::string& name) const { return path + "/" + name; }
};

// A temporary current directory, with copies of the data files unless told
// otherwise; the old directory is restored when it goes.
struct Scratch : TempFolder {
  explicit Scratch(bool with_data = true);
  ~Scratch();
  std::vector<std::uint8_t> read(const std::string& name) const;
  void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;

 private:
  std::string old_;
};

}  // namespace qvtest
