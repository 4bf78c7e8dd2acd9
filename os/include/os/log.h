// The system log.
#pragma once

#include <string>

namespace os::log {

// Writes one line to the system log (stderr, and kept for the control API).
void write(const std::string &line);

} // namespace os::log
