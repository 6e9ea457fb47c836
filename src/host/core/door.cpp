/*
 * Serves the program's file reads and saves from memory for the names kept there and from the
 * store for the others, passing refusals, failed saves and the PC's diagnostics to report.
 */
#include "core/door.h"

#include "core/report.h"
#include "core/store.h"

namespace host {

void Door::keep_in_memory(const std::string& name, std::optional<std::string> start) {
  memory_[name] = std::move(start);
}

bool Door::read(std::string_view name, std::size_t cap, std::string& bytes) {
  if (const auto m = memory_.find(name); m != memory_.end()) {
    // An absent file or one over `cap` fails without a report and leaves `bytes` as it was.
    if (!m->second || m->second->size() > cap) return false;
    bytes = *m->second;
    return true;
  }
  std::string error;
  const store::Read r = store::read_file(std::string(name), bytes, error, cap);
  if (r == store::Read::refused) report("%s", error.c_str());
  return r == store::Read::ok;
}

bool Door::replace(std::string_view name, const std::function<void(std::string& bytes)>& fill) {
  if (const auto m = memory_.find(name); m != memory_.end()) {
    std::string bytes = m->second.value_or("");
    fill(bytes);
    m->second = std::move(bytes);
    return true;
  }
  const std::string path(name);
  std::string kept, error;
  const bool ok = store::replace_file(
      path,
      [&](const std::optional<std::string>& now) {
        // Set afresh from the file's present bytes whenever the store calls back, and kept outside
        // the callback for `saved`.
        kept = now.value_or("");
        fill(kept);
        return std::optional<std::string>(kept);
      },
      error);
  if (!ok) {
    report("%s", error.c_str());
    return false;
  }
  if (saved) saved(path, kept);
  return true;
}

void DoorHost::diagnostic(std::string_view line) {
  // A view need not end in a NUL, so its length bounds the print.
  report("%.*s", static_cast<int>(line.size()), line.data());
}

}  // namespace host
