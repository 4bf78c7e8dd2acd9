// The console-user exports: one query of the session store per call.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "VtNative.h"
#include "frame/Export.h"
#include "frame/Text.h"
#include "os/session.h"

namespace {

struct Present {
  std::string name;
  os::session::UserID uid;
};

// The user at the console, or nothing at the login window or when nobody
// is logged in (an empty name counts as nobody; the comparison is exact).
std::optional<Present> consoleUser() {
  os::session::UserID uid = 0;
  auto name = os::session::copyConsoleUser(&uid, nullptr);
  if (!name || name->empty() || *name == "loginwindow") return std::nullopt;
  return Present{*name, uid};
}

} // namespace

extern "C" {

int32_t vt_console_uid(void) noexcept {
  return vt::absorb(-1, [] {
    auto user = consoleUser();
    // A uid that does not fit the result is not handed out as another one.
    if (!user || user->uid > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) return -1;
    return static_cast<int32_t>(user->uid);
  });
}

char *vt_console_username(void) noexcept {
  return vt::absorb(static_cast<char *>(nullptr), []() -> char * {
    auto user = consoleUser();
    return user ? vt::textOut(user->name) : nullptr;
  });
}

} // extern "C"
