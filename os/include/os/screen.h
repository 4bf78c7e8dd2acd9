// Screens as windows see them: frames in window coordinates (points, origin
// at the bottom-left of the main screen, y up), the display behind each
// screen and its backing scale.
//
// Threads:    the main thread.
// Failures:   no screens is an empty list or a null main screen.
// Ownership:  shared_ptr: a screen object stays valid after its display is
//             detached and then answers what it was listed with.
// Exceptions: none; nothing is thrown across these calls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "os/displays.h"
#include "os/geometry.h"

#pragma GCC visibility push(default)

namespace os {

class Screen {
public:
  // The attached screens: the main screen (its display bounds at the global
  // origin) first, then the others in the order of the displays.
  static std::vector<std::shared_ptr<Screen>> screens();
  // The screen of the key window, else the main screen; null without screens.
  static std::shared_ptr<Screen> mainScreen();

  // The screen's rectangle in window coordinates, following the display's
  // bounds; once the display is detached, the frame it was listed with.
  gfx::Rect frame() const;
  // Pixels per point (as listed, once detached).
  double backingScaleFactor() const;

  // Runs `observer` on the main thread after the screens changed: one
  // attached or detached, moved, resized or rescaled (the application's
  // did-change-screen-parameters notification). Returns a token for
  // removeParametersObserver. Any thread.
  static int64_t addParametersObserver(std::function<void()> observer);
  static void removeParametersObserver(int64_t token);

  struct DeviceDescription {
    displays::DisplayID screenNumber = 0; // the display behind the screen
    bool hasScreenNumber = true;          // false: the description lacks the entry
  };
  DeviceDescription deviceDescription() const;

  ~Screen();
  Screen(const Screen &) = delete;
  Screen &operator=(const Screen &) = delete;

  struct Impl;

private:
  Screen();
  std::unique_ptr<Impl> impl_;
};

} // namespace os

#pragma GCC visibility pop
