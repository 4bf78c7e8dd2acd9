// Where the local user's input (the person at the machine, played by the
// control API) enters the desktop.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "os/application.h"

namespace headless {

// The one entry of local input: queues the events, in order, on the
// application's event queue, which delivers them on the main thread. Off the
// main thread it returns once they were delivered (at most 5 s); on it, at
// once, and they are delivered after the current work.
void enterLocalInput(const std::vector<std::shared_ptr<os::Event>> &events);

// The local user's mouse at `at` (global display space): a move there when
// the pointer is elsewhere (a drag while a button is held), then for button
// 0 (left), 1 (right) or 2 (other) a press or a release; a negative button
// only moves. Entered through enterLocalInput.
void localMouse(os::gfx::Point at, int32_t button, bool down);
// The local user's key down or up, at the pointer.
void localKey(int32_t keyCode, bool down, uint64_t flags);

} // namespace headless
