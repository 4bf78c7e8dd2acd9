#include "os/screen.h"

#include "os/dispatch.h"

#include "windowserver/space.h"
#include "windowserver/windowserver.h"

namespace headless {

std::shared_ptr<os::Screen> screenObject(const ScreenConfig &screen, const DisplaySpace &space) {
  return std::make_shared<os::Screen>(screen.displayID, space.toWindow(screen.bounds), screen.scale);
}

} // namespace headless

namespace os {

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
  auto list = screens();
  return list.empty() ? nullptr : list.front();
}

gfx::Rect Screen::frame() const {
  auto space = headless::DisplaySpace::current();
  auto screen = space.screen(display_);
  return screen ? space.toWindow(screen->bounds) : frame_;
}

double Screen::backingScaleFactor() const {
  auto screen = headless::Configuration::shared().screen(display_);
  return screen ? screen->scale : scale_;
}

Screen::DeviceDescription Screen::deviceDescription() const {
  auto screen = headless::Configuration::shared().screen(display_);
  return DeviceDescription{display_, !screen || screen->numbered};
}

} // namespace os
