// What a view in a window asks of the window that holds its tree. The window
// server serves it, set as the desktop loads, before any window exists.
#pragma once

#include "os/geometry.h"
#include "os/view.h"

namespace headless {

class ViewHost {
public:
  virtual ~ViewHost() = default;
  // Something the window's view tree lists changed (a tooltip).
  virtual void listedChanged(os::Window &window) = 0;
  // A part of the window (window coordinates) needs drawing.
  virtual void displayNeeded(os::Window &window, os::gfx::Rect rect) = 0;
  // A point of the global display space in the window's coordinates.
  virtual os::gfx::Point fromDisplay(const os::Window &window, os::gfx::Point global) const = 0;
  virtual os::Appearance appearance(const os::Window &window) const = 0;
};

void setViewHost(ViewHost *host);
ViewHost &viewHost();

} // namespace headless
