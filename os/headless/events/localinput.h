// Where the local user's input (the person at the machine, played by the
// control API) enters the desktop: at the HID level, with user data 0, like
// every other event, so that taps see it before the windows do.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "os/events.h"

namespace headless {

// Posts the events in order. Off the main thread it returns once each was
// dropped by a tap or delivered (at most 5 s); on it, at once.
void enterLocalInput(const std::vector<std::shared_ptr<os::events::Event>> &events);

// The local user's mouse at `at` (global display space): a move there when
// the pointer is elsewhere (a drag while a button is held), then for button
// 1 (left), 2 (right) or 3 (middle) a press or a release; 0 only moves and
// any other value acts as 1.
void localMouse(os::gfx::Point at, int32_t button, bool down);
// The local user's scroll wheel at the pointer: `amount` lines, or pixels.
void localScroll(int32_t amount, bool pixels);
// The local user's key down or up.
void localKey(uint16_t keyCode, bool down, uint64_t flags);

} // namespace headless
