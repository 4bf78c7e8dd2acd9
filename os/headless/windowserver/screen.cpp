/*
 * Offers the configured displays as Screen objects, each holding little more than a display id.
 * The frame and scale are looked up afresh on each call, and the values copied at creation answer
 * only once the display has left the configuration. Frames are in window coordinates, converted by
 * DisplaySpace, which also puts the main screen first in the list.
 */
#include "os/screen.h"

#include "os/dispatch.h"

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

namespace os {

Screen::Screen() : impl_(std::make_unique<Impl>()) {}
Screen::~Screen() = default;

std::vector<std::shared_ptr<Screen>> Screen::screens() {
  auto space = headless::DisplaySpace::current();
  std::vector<std::shared_ptr<Screen>> list;
  for (const auto &s : space.screens()) list.push_back(headless::screenObject(s, space));
  return list;
}

// The key window's screen if there is one, else the first of the list; null when no screen is
// configured.
std::shared_ptr<Screen> Screen::mainScreen() {
  // Windows belong to the main thread; elsewhere the key window is not asked.
  if (dispatch::isMainThread())
    if (auto key = Window::keyWindow())
      if (auto screen = key->screen()) return screen;
  auto list = screens();
  return list.empty() ? nullptr : list.front();
}

// Converted on each call, since a new main screen height moves the window coordinates of the other
// screens too.
gfx::Rect Screen::frame() const {
  auto space = headless::DisplaySpace::current();
  auto screen = space.screen(impl_->display);
  return screen ? space.toWindow(screen->bounds) : impl_->frame;
}

double Screen::backingScaleFactor() const {
  auto screen = headless::Configuration::shared().screen(impl_->display);
  return screen ? screen->scale : impl_->scale;
}

// A display that is no longer configured counts as numbered.
Screen::DeviceDescription Screen::deviceDescription() const {
  auto screen = headless::Configuration::shared().screen(impl_->display);
  return DeviceDescription{impl_->display, !screen || screen->numbered};
}

} // namespace os
