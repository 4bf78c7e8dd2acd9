// The login session: who sits at the console.
//
// Threads:    any thread.
// Failures:   no console user is an empty answer (std::nullopt).
// Ownership:  the name is a copy; the out-pointers are written during the
//             call only and may be null.
// Exceptions: none; nothing is thrown across this call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#pragma GCC visibility push(default)

namespace os::session {

using UserID = uint32_t;
using GroupID = uint32_t;

// The short name of the user at the console, or nothing when the session
// store has none. The name is "loginwindow" while the login window shows.
// When there is a name, writes the user's id (and group id) through the
// pointers that are not null.
std::optional<std::string> copyConsoleUser(UserID *uid, GroupID *gid);

} // namespace os::session

#pragma GCC visibility pop
