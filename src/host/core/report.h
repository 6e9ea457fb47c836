// The one way a host tells the user something: "quorvane: ..." on stderr.
#pragma once

namespace host {

// Writes "quorvane: " and the printf-formatted message, then a newline, to
// the standard error.
void report(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace host
