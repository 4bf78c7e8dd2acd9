// What the control API's files share.
#pragma once

#include <string>

namespace headless::control {

// A copy of `text` for the caller, released with vtos_free.
char *copyOut(const std::string &text);
// Brings what the windows show up to date, where the main thread can be reached.
void settle();

} // namespace headless::control
