// Display services: bounds in the global display space (points, origin at
// the top-left of the main display, y down), modes and pixel sizes, levels.
//
// Threads:    any thread.
// Failures:   an unknown display answers an empty rectangle, a size of 0 or
//             a null mode.
// Ownership:  a mode is the caller's (shared_ptr); ids are plain numbers that
//             last until the display goes away or the machine restarts.
// Exceptions: none; nothing is thrown across these calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "os/geometry.h"

#pragma GCC visibility push(default)

namespace os::displays {

using DisplayID = uint32_t;

// The display's rectangle in the global display space; empty for an unknown id.
gfx::Rect bounds(DisplayID display);

// A display mode; the pixel size of the display's current mode.
struct DisplayMode {
  int64_t pixelWidth = 0;
  int64_t pixelHeight = 0;
};

// The display's current mode, or null when it cannot be read.
std::shared_ptr<DisplayMode> copyDisplayMode(DisplayID display);
inline int64_t modePixelWidth(const DisplayMode &mode) { return mode.pixelWidth; }
inline int64_t modePixelHeight(const DisplayMode &mode) { return mode.pixelHeight; }

// The display's size as the display itself reports it (points, as on a
// high-resolution display); the fallback when the mode cannot be read.
int64_t pixelsWide(DisplayID display);
int64_t pixelsHigh(DisplayID display);

// The display's stable identity, which outlives restarts and reconnection
// (its id may not): a UUID text as "68753A44-4D6F-1226-9C60-0050E4C00067";
// empty for an unknown id.
std::string uuid(DisplayID display);
// The id of the attached display with that UUID (any case), 0 when none is.
DisplayID displayIDForUUID(const std::string &uuid);

// The ids of the attached displays, main display first.
std::vector<DisplayID> activeDisplays();

// The window level that shields the screens, above every other level.
int32_t shieldingWindowLevel();

} // namespace os::displays

#pragma GCC visibility pop
