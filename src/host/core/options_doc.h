// The host options as the manual page and the README show them, made from
// the one table in options.cpp and kept between the marks those files hold.
#pragma once

#include <span>
#include <string>

namespace host {

// The manual page's OPTIONS entries (roff) and the README's table (Markdown).
std::string options_roff();
std::string options_markdown();

// A file the options are written into, from the source folder, and the
// lines that stand before and after them there.
struct OptionsDoc {
  const char* file;
  const char* begin;
  const char* end;
  std::string (*render)();
};
std::span<const OptionsDoc> options_docs();

// `text` with what stands between `doc`'s marks made anew; false with
// `error` when a mark is missing.
bool with_options(const std::string& text, const OptionsDoc& doc, std::string& out,
                  std::string& error);

}  // namespace host
