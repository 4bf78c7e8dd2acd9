#include "privacy/BlankOverlay.h"

#include <utility>

#include "capture/Grabber.h"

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
    if (windows.empty()) return;
    ++generation; // an ordering-in still on its way finds it changed
    for (const auto &window : windows) window->orderOut();
    windows.clear();
    excludeFromCaptureThen({}, nullptr);
    return;
  }
  if (!windows.empty()) return;
  std::vector<int64_t> numbers;
  for (const auto &screen : os::Screen::screens()) {
    // The content rectangle of a window made on a screen is relative to that
    // screen's origin: the cover starts at the screen's own (0, 0).
    os::gfx::Rect frame = screen->frame();
    auto window = os::Window::create({0, 0, frame.width(), frame.height()}, os::WindowStyle::Borderless,
                                     os::BackingStore::Buffered, false, screen);
    window->setBackgroundColor({0, 0, 0, 1});
    window->setOpaque(true);
    window->setContentView(std::make_shared<BlankContentView>(os::gfx::Rect{0, 0, frame.width(), frame.height()}));
    window->setSharingType(os::SharingType::None);
    window->setLevel(os::displays::shieldingWindowLevel());
    window->setIgnoresMouseEvents(true);
    window->setCollectionBehavior(os::CollectionBehavior::CanJoinAllSpaces | os::CollectionBehavior::Stationary |
                                  os::CollectionBehavior::FullScreenAuxiliary);
    numbers.push_back(window->windowNumber());
    windows.push_back(window);
  }
  if (windows.empty()) return;
  // Sharing type none keeps the covers out of capture only on older systems;
  // capture leaves them out through its filter, changed before they come up
  // so that no frame shows them. The change waits for the shareable content
  // and a running start, so it runs on the exclusion queue; the covers come
  // up once it is done, unless an unblank (or a newer blank) came first.
  uint64_t mine = ++generation;
  excludeFromCaptureThen(std::move(numbers), [this, mine] {
    if (mine != generation) return;
    for (const auto &window : windows) window->orderFrontRegardless();
  });
}

} // namespace vt
