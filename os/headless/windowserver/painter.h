// Draws a window into its backing bitmap within one rectangle: background,
// content views (layers under and borders over their drawing), chrome.
#pragma once

#include "os/gfx.h"
#include "os/view.h"
#include "os/window.h"

namespace headless {

class WindowPainter {
public:
  WindowPainter(os::Window &window, os::gfx::BitmapContext &bitmap) : window_(window), bitmap_(bitmap) {}
  // Draws all of the window that lies in `rect` (window coordinates); the
  // bitmap's context must be current.
  void paint(os::gfx::Rect rect);
  // Whether paint() replaces every pixel of its rectangle with the window's
  // background first, so that what was there before does not show.
  static bool fillsBackground(os::Window &window);

private:
  void paintView(os::View &view, os::gfx::Rect dirty);

  os::Window &window_;
  os::gfx::BitmapContext &bitmap_;
};

} // namespace headless
