// Records of the data files, and what the PC's heap charges for a buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvtest {

// A record: its length, then an image (w, h, the reserved byte and w x h
// pixels of `fill`), then `pad` more bytes.
inline std::vector<std::uint8_t> record(int w, int h, std::uint8_t fill, int pad = 0,
                                        std::uint8_t reserved = 0) {
  const int len = 3 + w * h + pad;
  std::vector<std::uint8_t> r(5 + static_cast<std::size_t>(w) * h + pad, fill);
  r[0] = static_cast<std::uint8_t>(len & 0xFF);
  r[1] = static_cast<std::uint8_t>(len >> 8);
  r[2] = static_cast<std::uint8_t>(w);
  r[3] = static_cast<std::uint8_t>(h);
  r[4] = reserved;
  return r;
}

// What one allocation of `bytes` takes from the PC's memory: a paragraph of
// header and the block in whole paragraphs.
constexpr std::size_t kCost(std::size_t bytes) {
  return 16 + ((bytes + 15) & ~std::size_t{15});
}

}  // namespace qvtest
