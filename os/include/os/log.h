// The system log.
//
// Threads:    any thread.
// Failures:   none reported; a line the log cannot take is lost.
// Ownership:  the line is copied.
// Exceptions: none; nothing is thrown across this call.
#pragma once

#include <string>

#pragma GCC visibility push(default)

namespace os::log {

// Writes one line to the system log.
void write(const std::string &line);

} // namespace os::log

#pragma GCC visibility pop
