/*
 * Reads files whole through slurp and keeps scratch folders for as long as their object lives. For
 * a Scratch, the base makes the folder first, then the constructor enters it; destruction runs in
 * reverse, so the process has left the folder before it is removed.
 */
#include "support/files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace qvtest {

namespace fs = std::filesystem;

std::string built(const std::string& name) {
  return std::string(QV_BUILD_DIR) + "/" + name;
}

std::string source(const std::string& name) {
  return std::string(QV_SOURCE_DIR) + "/" + name;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> slurp_bytes(const std::string& path) {
  const std::string b = slurp(path);
  return {b.begin(), b.end()};
}

std::vector<std::string> lines(const std::string& path) {
  std::istringstream in(slurp(path));
  std::vector<std::string> v;
  // A newline at the end adds no empty last line: "a\nb\n" and "a\nb" both give two.
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

TempFolder::TempFolder(const std::string& prefix) {
  std::string tmpl = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp writes the chosen name over the X's in place, so it needs a writable string.
  if (::mkdtemp(tmpl.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
    // path stays empty, which tells the destructor and Scratch that there is no folder.
    return;
  }
  path = tmpl;
}

TempFolder::~TempFolder() {
  if (path.empty()) return;
  std::error_code ec;
  // A test may have taken its rights away.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path, ec);
}

Scratch::Scratch(bool with_data) {
  // Saved before the early return, as the destructor goes back to it either way.
  old_ = fs::current_path().string();
  if (path.empty()) return;
  if (with_data) {
    for (const char* f : kDataFiles) {
      std::error_code ec;
      // With ec passed, a file that cannot be copied is left out instead of throwing.
      fs::copy_file(built(f), fs::path(path) / f, ec);
    }
  }
  fs::current_path(path);
}

Scratch::~Scratch() {
  std::error_code ec;
  fs::current_path(old_, ec);
}

std::vector<std::uint8_t> Scratch::read(const std::string& name) const {
  return slurp_bytes(file(name));
}

void Scratch::write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
  std::ofstream out(file(name), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace qvtest
