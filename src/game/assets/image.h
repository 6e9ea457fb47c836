// Sprite images in memory and in the data files: width, height, a reserved
// byte, then width x height colour indices row by row.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv {

constexpr std::size_t kImageHeader = 3;

// True when the record of `len` bytes at `rec` holds a whole image whose
// width lies in minw..maxw and height in minh..maxh.
constexpr bool imagefits(const std::uint8_t* rec, std::size_t len, unsigned minw, unsigned maxw,
                         unsigned minh, unsigned maxh) {
  if (len < kImageHeader) return false;
  const unsigned w = rec[0], h = rec[1];
  return w >= minw && w <= maxw && h >= minh && h <= maxh && kImageHeader + w * h <= len;
}

}  // namespace qv
