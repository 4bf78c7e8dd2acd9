// The capture streams that run, for the control API's state.
#pragma once

#include <nlohmann/json.hpp>

namespace headless {

// One object per running capture: "displayID", "width", "height",
// "bytesPerRow", "showsCursor", "queueDepth", "frames" (delivered), "dropped"
// (while the outputs held queue-depth samples), "pixelBuffers" (the pool's
// size), "inUse" (pool buffers the outputs still hold) and "excludedWindows"
// (the window numbers its content filter leaves out).
nlohmann::json runningStreams();

} // namespace headless
