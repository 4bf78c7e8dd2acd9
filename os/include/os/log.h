// The system log.
#pragma once

#include <string>

#pragma GCC visibility push(default)

namespace os::log {

// Writes one line to the system log (stderr, and kept for the control API).
void write(const std::string &line);

} // namespace os::log

#pragma GCC visibility pop
