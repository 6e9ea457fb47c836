/*
 * Turns counted presses and releases into scan codes; held_ keeps an entry only while its count is
 * above zero.
 */
#include "core/held_keys.h"

#include "core/keys.h"

namespace host {

void HeldKeys::send(const std::vector<std::uint8_t>& codes, std::uint8_t ch) {
  if (!codes.empty()) send_(codes, ch);
}

void HeldKeys::press(int id, std::uint8_t ch) {
  // Pause skips the count, so it gets no entry and its release sends nothing.
  if (id != kPauseKey && held_[id]++ > 0) return;
  send(set1_codes(id).make, ch);
}

void HeldKeys::repeat(int id, std::uint8_t ch) {
  auto it = held_.find(id);
  if (it != held_.end() && it->second > 0) send(set1_codes(id).make, ch);
}

void HeldKeys::release(int id) {
  auto it = held_.find(id);
  if (it == held_.end()) return;
  if (--it->second <= 0) {
    held_.erase(it);
    send(set1_codes(id).brk, 0);
  }
}

void HeldKeys::release_all() {
  for (const auto& [id, n] : held_) send(set1_codes(id).brk, 0);
  held_.clear();
}

}  // namespace host
