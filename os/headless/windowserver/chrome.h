// The chrome of titled windows: the title bar with its title and the window
// buttons, drawn over the top of the window.
#pragma once

#include "os/geometry.h"
#include "os/window.h"

namespace headless::chrome {

// The height of the title bar of titled windows, in points.
inline constexpr double kTitleBarHeight = 28;

bool hasTitleBar(const os::Window &window);
// In the window's own coordinates (origin at its bottom-left, y up).
os::gfx::Rect titleBarRect(const os::Window &window);
// Empty unless the window is titled and closable.
os::gfx::Rect closeButtonRect(const os::Window &window);
// Draws the chrome into the current context, in the window's coordinates.
void draw(const os::Window &window);

} // namespace headless::chrome
