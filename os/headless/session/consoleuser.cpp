// The console user, as the desktop's configuration names it.
#include "os/session.h"

#include "config/configuration.h"

namespace os::session {

std::optional<std::string> copyConsoleUser(UserID *uid, GroupID *gid) {
  auto user = headless::Configuration::shared().config().consoleUser;
  if (!user) return std::nullopt;
  if (uid) *uid = user->uid;
  if (gid) *gid = 20; // the staff group every local user belongs to
  return user->name;
}

} // namespace os::session
