#include "idle.h"

namespace emu {

std::uint32_t& IdleDetector::word(std::uint32_t linear) {
  std::unique_ptr<Page>& page = pages_[linear >> kPageBits];
  if (!page) page = std::make_unique<Page>();  // zeroed: never read
  return (*page)[linear & ((1u << kPageBits) - 1)];
}

}  // namespace emu
