// Opening URLs: the desktop has no other applications to hand them to, so
// it records each one for the control API.
#include "workspace/urls.h"

#include <mutex>

namespace headless {

namespace {
std::mutex &urlsMutex() {
  static auto *mutex = new std::mutex; // never destroyed
  return *mutex;
}
std::vector<std::string> &urls() {
  static auto *list = new std::vector<std::string>; // never destroyed
  return *list;
}
} // namespace

std::vector<std::string> openedURLs() {
  std::lock_guard lock(urlsMutex());
  return urls();
}

} // namespace headless

namespace os {

std::shared_ptr<Workspace> Workspace::sharedWorkspace() {
  static auto *shared = new std::shared_ptr<Workspace>(std::make_shared<Workspace>()); // never destroyed
  return *shared;
}

bool Workspace::openURL(const URL &url) {
  std::lock_guard lock(headless::urlsMutex());
  headless::urls().push_back(url.absoluteString());
  return true;
}

} // namespace os
