/*
 * Answers questions about screens from the current configuration and tells observers when the
 * screens change. A screen object keeps a display ID plus the frame and scale it was made with;
 * its frame and scale are looked up again by that ID at each call, and the kept values serve once
 * the display is gone. Observers live in one process-wide list: the first registration hooks it to
 * the configuration, and changes reach the observers through the main queue.
 */
#include "os/screen.h"

#include <map>
#include <mutex>
#include <utility>

#include "os/dispatch.h"

#include "config/configuration.h"

#include "windowserver/space.h"
#include "windowserver/windowserver.h"

struct os::Screen::Impl {
  displays::DisplayID display;
  gfx::Rect frame; // as attached
  double scale;

  static std::shared_ptr<Screen> make(displays::DisplayID display, gfx::Rect frame, double scale) {
    std::shared_ptr<Screen> screen(new Screen);
    *screen->impl_ = Impl{display, frame, scale};
    return screen;
  }
};

namespace headless {

std::shared_ptr<os::Screen> screenObject(const ScreenConfig &screen, const DisplaySpace &space) {
  return os::Screen::Impl::make(screen.displayID, space.toWindow(screen.bounds), screen.scale);
}

} // namespace headless

namespace headless {
namespace {

// `mutex` guards the other fields. Tokens count up from 1, so the map runs observers in the order
// they were added. `watching` turns true once and stays so, even when the list empties.
struct ParameterObservers {
  std::mutex mutex;
  std::map<int64_t, std::function<void()>> list;
  int64_t next = 0;
  bool watching = false;
};

ParameterObservers &parameterObservers() {
  static auto *observers = new ParameterObservers; // never destroyed
  return *observers;
}

bool sameScreens(const std::vector<ScreenConfig> &a, const std::vector<ScreenConfig> &b) {
  // Order counts: the same two screens swapped are a change.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].displayID != b[i].displayID || !(a[i].bounds == b[i].bounds) || a[i].scale != b[i].scale) return false;
  return true;
}

// Each observer registered when the change is told runs on the main queue.
void tellParameterObservers(const Config &before, const Config &after) {
  if (sameScreens(before.screens, after.screens)) return;
  os::dispatch::Queue::main()->async([] {
    // Copied under the lock and called outside it, so that an observer may add or remove observers
    // without locking the mutex twice. One removed during the round still runs if it was copied.
    std::vector<std::function<void()>> now;
    {
      auto &o = parameterObservers();
      std::lock_guard lock(o.mutex);
      for (const auto &[token, observer] : o.list) now.push_back(observer);
    }
    for (const auto &observer : now) observer();
  });
}

} // namespace
} // namespace headless

namespace os {

int64_t Screen::addParametersObserver(std::function<void()> observer) {
  auto &o = headless::parameterObservers();
  bool watch = false;
  int64_t token;
  {
    std::lock_guard lock(o.mutex);
    token = ++o.next;
    o.list.emplace(token, std::move(observer));
    // The exchange gives false to the first caller only, which then hooks up the configuration
    // after the lock is released.
    watch = !std::exchange(o.watching, true);
  }
  if (watch) headless::Configuration::addObserver(headless::tellParameterObservers);
  return token;
}

void Screen::removeParametersObserver(int64_t token) {
  auto &o = headless::parameterObservers();
  std::lock_guard lock(o.mutex);
  o.list.erase(token);
}

Screen::Screen() : impl_(std::make_unique<Impl>()) {}
Screen::~Screen() = default;

std::vector<std::shared_ptr<Screen>> Screen::screens() {
  auto space = headless::DisplaySpace::current();
  std::vector<std::shared_ptr<Screen>> list;
  for (const auto &s : space.screens()) list.push_back(headless::screenObject(s, space));
  return list;
}

std::shared_ptr<Screen> Screen::mainScreen() {
  // Windows belong to the main thread; elsewhere the key window is not asked.
  if (dispatch::isMainThread())
    if (auto key = Window::keyWindow())
      if (auto screen = key->screen()) return screen;
  // The list starts with the main screen; without any screen the answer is null.
  auto list = screens();
  return list.empty() ? nullptr : list.front();
}

// With a main screen 900 points high, a screen 600 high whose global y is 0 has its lower edge at
// window y 300.
gfx::Rect Screen::frame() const {
  auto space = headless::DisplaySpace::current();
  auto screen = space.screen(impl_->display);
  return screen ? space.toWindow(screen->bounds) : impl_->frame;
}

double Screen::backingScaleFactor() const {
  auto screen = headless::Configuration::shared().screen(impl_->display);
  return screen ? screen->scale : impl_->scale;
}

Screen::DeviceDescription Screen::deviceDescription() const {
  auto screen = headless::Configuration::shared().screen(impl_->display);
  return DeviceDescription{impl_->display, !screen || screen->numbered};
}

} // namespace os
