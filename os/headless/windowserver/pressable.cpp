/*
 * Searches the windows front to back, and each content view's tree depth first, for a button or
 * segment whose label equals the title exactly, and returns its centre in display space.
 */
#include "windowserver/pressable.h"

#include <functional>

#include "os/controls.h"
#include "os/window.h"
#include "toolkit/parts.h"
#include "windowserver/windowserver.h"

namespace headless {

std::optional<os::gfx::Point> findPressable(const std::string &title) {
  std::function<std::optional<os::gfx::Point>(const os::View &)> search = [&](const os::View &view)
      -> std::optional<os::gfx::Point> {
    if (view.isHidden()) return std::nullopt;
    const auto &subviews = view.subviews();
    // Later subviews are painted over earlier ones, so going backwards finds the topmost first;
    // subviews come before their parent for the same reason.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
      if (auto found = search(**it)) return found;
    os::gfx::Rect where;
    if (auto *button = dynamic_cast<const os::Button *>(&view); button && button->title() == title) {
      where = view.bounds();
    } else if (auto *segmented = dynamic_cast<const os::SegmentedControl *>(&view)) {
      // Stops at the first matching segment with a non-empty rectangle.
      for (int64_t i = 0; i < segmented->segmentCount() && where.isEmpty(); ++i)
        if (segmented->labelForSegment(i) == title) where = headless::segmentRect(*segmented, i);
    }
    // A matching button without area also counts as not found.
    if (where.isEmpty()) return std::nullopt;
    auto *window = view.window();
    return window->convertPointToDisplay(view.convertPointToWindow({where.midX(), where.midY()}));
  };
  for (const auto &window : WindowServer::shared().windowsFrontToBack())
    if (window->contentView())
      if (auto found = search(*window->contentView())) return found;
  return std::nullopt;
}


} // namespace headless
