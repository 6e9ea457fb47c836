/*
 * Turns the text of a replay into a Submission, or into nullopt and an error, and checks names.
 * The text is gone through three times: for its header, then line by line for score claims, then
 * for its keys, and the first failure ends the reading. Names take a path of their own, decoded
 * from UTF-8 by hand. No state is kept between calls.
 */
#include "submission.h"

#include <sstream>

#include "core/script.h"

namespace server {

namespace {

// "# score N" strictly; nullopt when the line is no claim, -1 when it is a
// malformed one.
std::optional<long> claim(const std::string& line) {
  // The looser tests come first, so "#score 5" or an indented "# score 5" is recognised as a claim
  // and then fails the exact prefix, instead of passing as a plain comment.
  std::size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line[i] != '#') return std::nullopt;
  i = line.find_first_not_of(" \t", i + 1);
  if (i == std::string::npos || line.compare(i, 5, "score") != 0) return std::nullopt;
  const std::size_t after = i + 5;
  // "# scores 5" stays a plain comment, while "# score" with nothing after it is a malformed
  // claim.
  if (after < line.size() && line[after] != ' ' && line[after] != '\t') return std::nullopt;
  const std::string lead = "# score ";
  if (line.rfind(lead, 0) != 0) return -1;
  const std::string n = line.substr(lead.size());
  // Five digits at most keep stol from overflowing. 70000 gets through here and falls to the range
  // check; 00070 reads as 70.
  if (n.empty() || n.size() > 5 || n.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  const long v = std::stol(n);
  return v > 65535 ? -1 : v;
}

}  // namespace

std::optional<Submission> read_submission(const std::string& text, std::string& error) {
  if (text.size() > kMaxReplayBytes) {
    error = "a replay is at most 1 MiB";
    return std::nullopt;
  }
  if (text.find('\0') != std::string::npos) {
    error = "not a replay (binary data)";
    return std::nullopt;
  }
  Submission s;
  const auto header = host::read_replay_header(text, error);
  if (!header) return std::nullopt;
  s.header = *header;
  if (s.header.no_vga || s.header.memory_kb) {
    error = "the replay was recorded with an option that changes the game";
    return std::nullopt;
  }
  if (s.header.game_args.size() > 1 ||
      (s.header.game_args.size() == 1 && s.header.game_args[0] != "/v" &&
       s.header.game_args[0] != "/V")) {
    error = "the replay gives the game arguments it does not take";
    return std::nullopt;
  }
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // A CR left by a CR LF line end would count as a non-digit in claim().
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto c = claim(line);
    if (!c) continue;
    if (*c < 0) {
      error = "line " + std::to_string(number) + ": a claim is \"# score N\", N at most 65535";
      return std::nullopt;
    }
    s.claims.push_back(static_cast<unsigned>(*c));
  }
  if (!host::parse_script(text, s.keys, error)) return std::nullopt;
  // The keys are in time order, so the last one stands for all. A key at exactly 21600 seconds
  // still passes.
  if (!s.keys.empty() && s.keys.back().time_us > kMaxMachineUs) {
    error = "a key comes after " + std::to_string(kMaxMachineUs / 1000000) +
            " seconds of machine time, the most a run may take";
    return std::nullopt;
  }
  return s;
}

bool valid_name(const std::string& name) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < name.size();) {
    const auto b = static_cast<unsigned char>(name[i]);
    std::size_t n = 0;
    unsigned cp = 0;
    if (b < 0x80) {
      n = 1;
      cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      n = 2;
      cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      n = 3;
      cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      n = 4;
      cp = b & 0x07;
    } else {
      return false;
    }
    if (i + n > name.size()) return false;
    // Each continuation byte adds six bits: C3 A9 gives 0x03, then 0x03 << 6 | 0x29 = 0xE9.
    for (std::size_t k = 1; k < n; ++k) {
      const auto cb = static_cast<unsigned char>(name[i + k]);
      if ((cb & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cb & 0x3F);
    }
    // Overlong forms, surrogates, past Unicode; then the control characters.
    static constexpr unsigned kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // kLeast is indexed by the sequence's length: C1 81 decodes to 0x41, below the 0x80 that two
    // bytes must reach, so it is refused.
    if (cp < kLeast[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0x2028 || cp == 0x2029) return false;
    i += n;
    ++chars;
  }
  // Code points are counted, not bytes: 20 characters of four bytes each pass.
  return chars >= 1 && chars <= 20;
}

}  // namespace server
