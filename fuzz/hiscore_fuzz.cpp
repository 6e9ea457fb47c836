// The high-score file reader: hiscore on qorvan.hi as the fuzzer writes it,
// with a score taken from the input, a typed name and Enter keys so that the
// screen always ends. Whatever the file held, the screen ends normally and
// leaves a whole table: ten records, each name ended by a zero byte and
// zero-filled after it; a score that earned a place leaves it sorted.
//
// With QV_FUZZ_SEED set, the default table (the screen run once with no
// file) is first written to that path, as a seed for the corpus.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz.h"
#include "gfx/font.h"
#include "screens/hiscore.h"

namespace {

constexpr const char* keys =
    "0.1 type AB\n"
    "0.3 press enter\n"
    "0.5 press enter\n"
    "0.7 press enter\n";

int show(std::uint16_t score) {
  return qvfuzz::runpc(
      [&] {
        qv::createfont();
        qv::hiscore(score);
      },
      keys, 2000000);
}

std::uint16_t scoreof(const std::uint8_t* data, std::size_t size) {
  std::uint32_t s = static_cast<std::uint32_t>(size);
  for (std::size_t i = 0; i < size; ++i) s = s * 31 + data[i];
  return static_cast<std::uint16_t>(s);
}

std::uint16_t scoreat(const std::string& t, int k) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(t[12 * k + 10]) |
                                    static_cast<std::uint8_t>(t[12 * k + 11]) << 8);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* seed = std::getenv("QV_FUZZ_SEED")) {
    const std::string to = std::filesystem::absolute(seed).string();
    const qvfuzz::InScratch here;
    std::remove("qorvan.hi");
    qvfuzz::check(show(0) == 0, "the default table screen did not end");
    std::filesystem::copy_file("qorvan.hi", to, std::filesystem::copy_options::overwrite_existing);
    std::remove("qorvan.hi");
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qvfuzz::InScratch here;
  qvfuzz::writefile("qorvan.hi", data, size);
  const std::uint16_t score = scoreof(data, size);
  qvfuzz::check(show(score) == 0, "the high-score screen did not end");

  const std::string t = qvfuzz::readfile("qorvan.hi");
  qvfuzz::check(t.size() == 120, "the table written is not ten records");
  bool placed = false;
  for (int k = 0; k < 10; ++k) {
    const char* name = t.data() + 12 * k;
    const void* end = std::memchr(name, 0, 10);
    qvfuzz::check(end != nullptr, "a name written without its zero byte");
    for (const char* p = static_cast<const char*>(end); p < name + 10; ++p)
      qvfuzz::check(*p == 0, "bytes after a name's zero byte");
    if (std::strcmp(name, "AB") == 0 && scoreat(t, k) == score) placed = true;
  }
  // The tenth score as read: the file's, or the default table's 100 when the
  // file does not hold a tenth record.
  const std::uint16_t tenth =
      size >= 120 ? static_cast<std::uint16_t>(data[118] | data[119] << 8) : 100;
  if (score >= tenth) {
    qvfuzz::check(placed, "a score that earned a place is missing");
    for (int k = 1; k < 10; ++k)
      qvfuzz::check(scoreat(t, k - 1) >= scoreat(t, k), "a new entry left the table unsorted");
  } else if (size >= 120) {
    // No place: the records come back as they were read.
    for (int k = 0; k < 10; ++k) {
      qvfuzz::check(scoreat(t, k) == (data[12 * k + 10] | data[12 * k + 11] << 8),
                    "a score changed though none was added");
      qvfuzz::check(
          std::strncmp(t.data() + 12 * k, reinterpret_cast<const char*>(data) + 12 * k, 9) == 0,
          "a name changed though none was added");
    }
  }
  return 0;
}
