// The idle detector: a read whose answer repeats, with nothing else done in
// between, means the program is polling; after kIdleReads such reads in a row
// the PC lets time move to the moment the answer can change. Every location
// read keeps its last answer in a flat table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace emu {

class IdleDetector {
 public:
  static constexpr int kIdleReads = 8;

  IdleDetector() : ports_(std::make_unique<std::uint16_t[]>(0x10000)) {}

  // Each is true when this read is the kIdleReads-th repeat in a row: the
  // caller then waits for the polled answer to change.
  bool port(std::uint16_t port, std::uint8_t v) { return repeat(ports_[port], v); }
  bool memory(std::uint32_t linear, std::uint16_t v) { return repeat(word(linear), v); }
  bool kbhit(int v) { return repeat(kbhit_, static_cast<std::uint32_t>(v)); }
  // Anything but a read (a write, a call, an interrupt) ends a run of repeats.
  void reset() { same_ = 0; }

 private:
  static constexpr int kPageBits = 12;
  static constexpr std::size_t kPages = (std::size_t{1} << 20) >> kPageBits;
  using Page = std::array<std::uint32_t, 1u << kPageBits>;

  // Slots hold the last answer plus one; zero: never read.
  template <class Slot>
  bool repeat(Slot& slot, std::uint32_t v) {
    const auto seen = static_cast<Slot>(v + 1);
    if (slot != seen) {
      slot = seen;
      same_ = 0;
      return false;
    }
    if (++same_ < kIdleReads) return false;
    same_ = 0;
    return true;
  }
  std::uint32_t& word(std::uint32_t linear) {
    Page* page = pages_[linear >> kPageBits].get();
    if (page == nullptr) [[unlikely]]
      page = new_page(linear);
    return (*page)[linear & ((1u << kPageBits) - 1)];
  }
  Page* new_page(std::uint32_t linear);

  int same_ = 0;
  std::unique_ptr<std::uint16_t[]> ports_;
  std::array<std::unique_ptr<Page>, kPages> pages_;  // memory words, by page
  std::uint32_t kbhit_ = 0;
};

}  // namespace emu
