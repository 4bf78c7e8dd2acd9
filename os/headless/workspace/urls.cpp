// Opening URLs: the desktop has no other applications to hand them to, so
// it records each one for the control API.
#include "workspace/urls.h"

#include <mutex>

#include "app/recent.h"

namespace headless {

namespace {
std::mutex &urlsMutex() {
  static auto *mutex = new std::mutex; // never destroyed
  return *mutex;
}
Recent<std::string> &urls() {
  static auto *list = new Recent<std::string>; // never destroyed
  return *list;
}
} // namespace

Recent<std::string>::View openedURLs() {
  std::lock_guard lock(urlsMutex());
  return urls().view();
}

} // namespace headless

namespace os {

std::shared_ptr<Workspace> Workspace::sharedWorkspace() {
  static auto *shared = new std::shared_ptr<Workspace>(std::make_shared<Workspace>()); // never destroyed
  return *shared;
}

bool Workspace::openURL(const URL &url) {
  std::lock_guard lock(headless::urlsMutex());
  headless::urls().add(url.absoluteString());
  return true;
}

} // namespace os
