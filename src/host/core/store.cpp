// What the store is on every platform: the form of its temps.
#include "core/store.h"

namespace host::store {

bool is_temp_of(std::string_view name, std::string_view base, long* pid) {
  // "." BASE "." PID "." 8 letters or digits ".qvtmp"
  constexpr std::string_view tail = ".qvtmp";
  if (name.size() < base.size() + 2 || name[0] != '.' || name.substr(1, base.size()) != base ||
      name[base.size() + 1] != '.' || name.size() < tail.size() ||
      name.substr(name.size() - tail.size()) != tail)
    return false;
  std::string_view mid = name.substr(base.size() + 2, name.size() - base.size() - 2 - tail.size());
  const auto dot = mid.find('.');
  if (dot == 0 || dot == std::string_view::npos || dot > 10 || mid.size() - dot - 1 != 8)
    return false;
  long n = 0;
  for (char c : mid.substr(0, dot)) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  for (char c : mid.substr(dot + 1)) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  if (pid) *pid = n;
  return true;
}

}  // namespace host::store
