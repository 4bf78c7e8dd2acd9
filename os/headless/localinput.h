// Where the local user's input (the person at the machine, played by the
// control API) enters the desktop, and how the control API reaches the main
// thread.
#pragma once

#include <functional>
#include <memory>

#include "os/application.h"

namespace headless {

// Runs `work` on the main thread and waits for it until the deadline: at once
// when called there, else through the main queue while the event loop runs.
// False when the loop is not running or the deadline passed; the work may
// still run later then, so it must own what it touches.
bool onMain(std::function<void()> work, double seconds = 5);

// The one entry of local input: queues the event on the application's event
// queue, which delivers it on the main thread. Called off the main thread
// while the loop runs, returns once the event has been delivered (at most 5 s);
// otherwise returns at once and the event waits for the loop.
void enterLocalInput(std::shared_ptr<os::Event> event);

} // namespace headless
