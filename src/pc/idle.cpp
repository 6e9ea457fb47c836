#include "idle.h"

namespace emu {

IdleDetector::Page* IdleDetector::new_page(std::uint32_t linear) {
  std::unique_ptr<Page>& page = pages_[linear >> kPageBits];
  page = std::make_unique<Page>();  // zeroed: never read
  return page.get();
}

}  // namespace emu
