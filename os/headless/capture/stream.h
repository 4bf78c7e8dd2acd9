// The capture streams that run, for the control API's state.
//
// Beyond the platform, the desktop's streams take a queue depth from 1 and
// follow the display's pixel size when the configured width and height are
// both 0.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace headless {

// One object per running capture: "displayID", "width", "height",
// "bytesPerRow", "showsCursor", "queueDepth", "frames" (delivered), "dropped"
// (while the outputs held queue-depth samples), "pixelBuffers" (the pool's
// size), "inUse" (pool buffers the outputs still hold), "excludedWindows"
// (the window numbers its content filter leaves out) and "idle" (its render
// thread waits for the next change, having handled every one so far) and
// "statusSamples" (idle and blank samples sent under the faults of those names).
nlohmann::json runningStreams();

// `seconds` from now, while the fault `fault` is still on, every running
// stream stops sending, leaves runningStreams and tells its delegate the
// error `code` ("stream.stopByUser" -3817, "stream.stopBySystem" -3821).
void stopRunningStreamsLater(const std::string &fault, double seconds);

// Start and stop completion handlers run so far, each counted once it returned.
int64_t streamAnswers();

} // namespace headless
