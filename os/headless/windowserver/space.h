// The one place where the global display space (points, origin at the
// top-left of the main screen, y down) and window coordinates (points, origin
// at the bottom-left of the main screen, y up) are converted.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "config/configuration.h"
#include "os/geometry.h"

namespace os {
class Screen;
}

namespace headless {

class DisplaySpace {
public:
  // The screens of the current configuration.
  static DisplaySpace current();
  explicit DisplaySpace(const Config &config);

  // The screens, main screen (bounds at the origin, else the first) first.
  const std::vector<ScreenConfig> &screens() const { return screens_; }
  std::optional<ScreenConfig> screen(os::displays::DisplayID id) const;
  // The screen that holds the largest part of `global`, if any does.
  std::optional<ScreenConfig> screenHolding(os::gfx::Rect global) const;
  // The screen under a point of the global space, if any.
  std::optional<ScreenConfig> screenAt(os::gfx::Point global) const;

  os::gfx::Rect toWindow(os::gfx::Rect global) const;
  os::gfx::Rect toGlobal(os::gfx::Rect window) const;
  os::gfx::Point toWindow(os::gfx::Point global) const;
  os::gfx::Point toGlobal(os::gfx::Point window) const;

private:
  std::vector<ScreenConfig> screens_;
  double mainHeight_ = 0;
};

// The screen object for a configured screen.
std::shared_ptr<os::Screen> screenObject(const ScreenConfig &screen, const DisplaySpace &space);

} // namespace headless
