/*
 * Takes a copy of the configured screens, finds the main one and uses its height to flip y between
 * the two coordinate systems. A DisplaySpace doesn't follow later configuration changes, so
 * callers make a new one with current().
 */
#include "windowserver/space.h"

#include <algorithm>

namespace headless {

using os::gfx::Point;
using os::gfx::Rect;

DisplaySpace DisplaySpace::current() { return DisplaySpace(Configuration::shared().config()); }

DisplaySpace::DisplaySpace(const Config &config) : screens_(config.screens) {
  // Only the main screen moves, the others keep their order: [A, B, M, C] becomes [M, A, B, C].
  // Without any screen the height stays 0.
  auto main = std::find_if(screens_.begin(), screens_.end(),
                           [](const ScreenConfig &s) { return s.bounds.origin == Point{0, 0}; });
  if (main != screens_.end()) std::rotate(screens_.begin(), main, main + 1);
  if (!screens_.empty()) mainHeight_ = screens_.front().bounds.height();
}

std::optional<ScreenConfig> DisplaySpace::screen(os::displays::DisplayID id) const {
  for (const auto &s : screens_)
    if (s.displayID == id) return s;
  return std::nullopt;
}

std::optional<ScreenConfig> DisplaySpace::screenHolding(Rect global) const {
  std::optional<ScreenConfig> best;
  // A screen must beat 0, so touching edges don't count; on a tie the earlier screen wins.
  double bestArea = 0;
  for (const auto &s : screens_) {
    Rect common = intersect(s.bounds, global);
    double area = common.width() * common.height();
    if (area > bestArea) {
      bestArea = area;
      best = s;
    }
  }
  return best;
}

std::optional<ScreenConfig> DisplaySpace::screenAt(Point global) const {
  for (const auto &s : screens_)
    if (s.bounds.contains(global)) return s;
  return std::nullopt;
}

// The flip swaps top and bottom edges, hence maxY: with a main height of 1000, y 100 and height
// 200 give 1000 - 300 = 700.
Rect DisplaySpace::toWindow(Rect global) const {
  return {global.minX(), mainHeight_ - global.maxY(), global.width(), global.height()};
}

Rect DisplaySpace::toGlobal(Rect window) const {
  return {window.minX(), mainHeight_ - window.maxY(), window.width(), window.height()};
}

Point DisplaySpace::toWindow(Point global) const { return {global.x, mainHeight_ - global.y}; }
Point DisplaySpace::toGlobal(Point window) const { return {window.x, mainHeight_ - window.y}; }

} // namespace headless
