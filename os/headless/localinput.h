// Where the local user's input (the person at the machine, played by the
// control API) enters the desktop, and how the control API reaches the main
// thread.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "os/application.h"

namespace headless {

// Runs `work` on the main thread and waits for it until the deadline: at once
// when called there, else through the main queue, which the event loop serves
// (work posted before the loop starts waits for it). False when the deadline
// passed; the work may still run later then, so it must own what it touches.
bool onMain(std::function<void()> work, double seconds = 5);

// The one entry of local input: queues the events, in order, on the
// application's event queue, which delivers them on the main thread. Off the
// main thread it returns once they were delivered (at most 5 s); on it, at
// once, and they are delivered after the current work.
void enterLocalInput(const std::vector<std::shared_ptr<os::Event>> &events);

} // namespace headless
