// The windows on the desktop and their view trees as JSON, for the control
// API. Main thread.
#pragma once

#include <nlohmann/json.hpp>

#include "os/gfx.h"
#include "os/view.h"
#include "windowserver/space.h"

namespace headless {

class WindowServer;

// Every window, the shown ones front to back first.
nlohmann::json describeWindows(const WindowServer &server, const DisplaySpace &space);
nlohmann::json describeView(const os::View &view);
nlohmann::json describeColor(const os::gfx::Color &color); // [r, g, b, a]
nlohmann::json describeFont(const std::optional<os::gfx::Font> &font);

} // namespace headless
