// High-score tables: as qorvan.hi holds them and as the screen draws them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gfx/font.h"
#include "screens/hiscore.h"

namespace qvtest {

struct Entry {
  std::string name;
  std::uint16_t score;
};
using Table = std::vector<Entry>;

// One 12-byte record: the name field's bytes as given (zero-filled beyond),
// then the score.
inline std::vector<std::uint8_t> record(const std::string& field, std::uint16_t score) {
  std::vector<std::uint8_t> b(12, 0);
  std::memcpy(b.data(), field.data(), std::min<std::size_t>(field.size(), 10));
  b[10] = score & 0xFF;
  b[11] = score >> 8;
  return b;
}

// The file of ten records holding `t`, zero-filled beyond its entries.
inline std::vector<std::uint8_t> bytesof(const Table& t) {
  std::vector<std::uint8_t> b(120, 0);
  for (std::size_t k = 0; k < t.size(); ++k) {
    const auto r = record(t[k].name, t[k].score);
    std::copy(r.begin(), r.end(), b.begin() + static_cast<long>(12 * k));
  }
  return b;
}

// Whether `table` holds an entry with `score`.
inline bool holds(const std::vector<std::uint8_t>& table, std::uint16_t score) {
  for (std::size_t at = 0; at + 12 <= table.size(); at += 12)
    if ((table[at + 10] | table[at + 11] << 8) == score) return true;
  return false;
}

// Ten zero scores ("Zero0".."Zero9"), which any score enters: a replay
// plays the same only from the same table.
inline std::vector<std::uint8_t> zero_table() {
  Table t;
  for (int k = 0; k < 10; ++k) t.push_back({"Zero" + std::to_string(k), 0});
  return bytesof(t);
}

// Ten scores of 65535 ("Best0".."Best9"), which no score enters.
inline std::vector<std::uint8_t> full_table() {
  Table t;
  for (int k = 0; k < 10; ++k) t.push_back({"Best" + std::to_string(k), 0xFFFF});
  return bytesof(t);
}

// The table the screen starts from when there is no file.
inline Table defaults() {
  Table t;
  for (int k = 0; k < 10; ++k)
    t.push_back({qv::defnames[k], static_cast<std::uint16_t>(1000 - 100 * k)});
  return t;
}

// Reads grid cells back into text by matching each cell with the glyph table;
// '?' where no glyph matches.
inline std::string textat(const std::uint8_t* vram, int column, int row, int length) {
  std::string s;
  for (int i = 0; i < length; ++i) {
    const int x0 = 10 * (column + i), y0 = 10 * row;
    char found = '?';
    for (int g = 0; g < 96 && found == '?'; ++g) {
      bool same = true;
      for (int c = 0; c < 9 && same; ++c)
        for (int r = 0; r < 9 && same; ++r) {
          const std::uint8_t px = vram[(y0 + r) * 320 + x0 + c];
          same = px == (qv::font[g][c][r] ? 23 + r : 0);
        }
      if (same) found = static_cast<char>(32 + g);
    }
    s += found;
  }
  return s;
}

// The files beside qorvan.hi in `folder` that a save may have left or a
// test put there: "qorvan.hi." or ".qorvan.hi." followed by anything.
inline std::vector<std::string> temps(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    const std::string n = e.path().filename().string();
    if (n.rfind("qorvan.hi.", 0) == 0 || n.rfind(".qorvan.hi.", 0) == 0) names.push_back(n);
  }
  return names;
}

inline std::string padded(const std::string& s, std::size_t n = 10) {
  return s + std::string(n - s.size(), ' ');
}

}  // namespace qvtest
