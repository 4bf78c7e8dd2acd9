#include "privacy/BlankOverlay.h"

#include "os/displays.h"
#include "os/screen.h"
#include "privacy/BlankContentView.h"

namespace vt {

BlankOverlay &BlankOverlay::shared() {
  static auto *overlay = new BlankOverlay; // never destroyed
  return *overlay;
}

void BlankOverlay::set(bool on) {
  if (!on) {
    for (const auto &window : windows) window->orderOut();
    windows.clear();
    return;
  }
  if (!windows.empty()) return;
  for (const auto &screen : os::Screen::screens()) {
    os::gfx::Rect frame = screen->frame();
    auto window = os::Window::create(frame, os::WindowStyle::Borderless, os::BackingStore::Buffered, false, screen);
    window->setBackgroundColor({0, 0, 0, 1});
    window->setOpaque(true);
    window->setContentView(std::make_shared<BlankContentView>(os::gfx::Rect{0, 0, frame.width(), frame.height()}));
    window->setSharingType(os::SharingType::None);
    window->setLevel(os::displays::shieldingWindowLevel());
    window->setIgnoresMouseEvents(true);
    window->setCollectionBehavior(os::CollectionBehavior::CanJoinAllSpaces | os::CollectionBehavior::Stationary |
                                  os::CollectionBehavior::FullScreenAuxiliary);
    window->orderFrontRegardless();
    windows.push_back(window);
  }
}

} // namespace vt
