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

std::vector<std::shared_ptr<os::Window>> BlankOverlay::makeCovers(std::vector<int64_t> &numbers) {
  std::vector<std::shared_ptr<os::Window>> made;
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
    made.push_back(window);
  }
  return made;
}

void BlankOverlay::set(bool on) {
  if (!on) {
    if (windows.empty()) return;
    ++generation; // an ordering-in still on its way finds it changed
    for (const auto &window : windows) window->orderOut();
    for (const auto &window : retiring) window->orderOut();
    windows.clear();
    retiring.clear();
    excludeFromCaptureThen({}, nullptr);
    return;
  }
  if (!windows.empty()) return;
  if (!observing) {
    observing = true;
    os::Screen::addParametersObserver([] { shared().screensChanged(); });
  }
  std::vector<int64_t> numbers;
  windows = makeCovers(numbers);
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

// The old covers stay up (and out of capture) until the new ones are: no
// moment leaves a screen uncovered that still shows.
void BlankOverlay::screensChanged() {
  if (windows.empty()) return;
  std::vector<int64_t> fresh;
  auto made = makeCovers(fresh);
  std::vector<int64_t> both = fresh;
  for (const auto &window : windows) both.push_back(window->windowNumber());
  for (const auto &window : retiring) both.push_back(window->windowNumber());
  retiring.insert(retiring.end(), windows.begin(), windows.end());
  windows = std::move(made);
  uint64_t mine = ++generation;
  excludeFromCaptureThen(std::move(both), [this, mine, fresh = std::move(fresh)] {
    if (mine != generation) return;
    for (const auto &window : windows) window->orderFrontRegardless();
    for (const auto &window : retiring) window->orderOut();
    retiring.clear();
    if (windows.empty()) ++generation; // every screen detached: nothing is blanked any more
    excludeFromCaptureThen(fresh, nullptr);
  });
}

} // namespace vt
