// The one way a host tells the user something: "quorvane: ..." on stderr.
#pragma once

#include <string>
#include <string_view>

namespace host {

// Writes "quorvane: " and the printf-formatted message, then a newline, to
// the standard error, every control character in it escaped (printable()).
void report(const char* format, ...) __attribute__((format(printf, 1, 2)));

// `text` safe to show on a terminal: C0 controls, DEL and bytes that are not
// UTF-8 as \xNN (\n, \r, \t by name), C1 controls (U+0080..U+009F) as \uNNNN;
// all else as it stands. With `lines`, newlines pass as they are.
std::string printable(std::string_view text, bool lines = false);

}  // namespace host
