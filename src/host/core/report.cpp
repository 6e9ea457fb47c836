/*
 * Formats a message, escapes what a terminal might act on and writes it to stderr as one line.
 * report() expands the arguments first and passes the result through printable(), so control
 * characters that arrive in an argument are escaped too. printable() asks utf8_length() whether
 * bytes from 0x80 up form a character.
 */
#include "core/report.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

namespace host {

namespace {

// Length of the UTF-8 sequence at text[i], 0 when it is not one.
std::size_t utf8_length(std::string_view text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  std::size_t n = 0;
  std::uint32_t min = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
    min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  if (i + n > text.size()) return 0;
  // The shift leaves just the lead byte's payload bits: mask 0x1F for two bytes, 0x0F for three,
  // 0x07 for four. C3 A9 thus starts as 3 and becomes 0xE9.
  std::uint32_t cp = b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  // Refuses overlong forms (E0 80 80 decodes to 0, below 0x800), values past Unicode's end, and
  // surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::string printable(std::string_view text, bool lines) {
  std::string out;
  out.reserve(text.size());
  char hex[8];
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x7F) {
      out += text[i++];
    } else if (b == '\n' && lines) {
      out += text[i++];
    } else if (b < 0x80) {
      if (b == '\n') {
        out += "\\n";
      } else if (b == '\r') {
        out += "\\r";
      } else if (b == '\t') {
        out += "\\t";
      } else {
        std::snprintf(hex, sizeof hex, "\\x%02x", b);
        out += hex;
      }
      ++i;
    } else if (const std::size_t n = utf8_length(text, i); n == 0) {
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      out += hex;
      // Only the bad byte is skipped, so a valid character right after it is still recognised.
      ++i;
    } else if (n == 2 && b == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      // After C2 the code point equals the second byte: C2 85 is U+0085.
      std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned char>(text[i + 1]));
      out += hex;
      i += 2;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

void report(const char* format, ...) {
  std::string message;
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  // The measuring pass uses up `args`, so the pass that writes needs its own copy.
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (n > 0) {
    message.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(message.data(), static_cast<std::size_t>(n) + 1, format, again);
    message.pop_back();  // the terminating zero
  }
  va_end(again);
  // One write, so lines from different threads never interleave.
  const std::string line = "quorvane: " + printable(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace host
