// How desktop code off the main thread has work done on it.
#pragma once

#include <functional>

namespace headless {

// Runs `work` on the main thread and waits for it until the deadline: at once
// when called there, else through the main queue, which the event loop serves
// (work posted before the loop starts waits for it). False when the deadline
// passed (the work may still run later then, so it must own what it touches)
// or, off the main thread, when the work threw: the loop goes on. On the main
// thread the exception reaches the caller.
bool onMain(std::function<void()> work, double seconds = 5);

} // namespace headless
