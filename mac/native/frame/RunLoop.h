// The application's event loop, as the application exports drive it.
#pragma once

namespace vt {

// The stop work that vt_runloop_stop posts, on the main thread: stops the
// application and posts an application-defined event at the head of the event
// queue, so that the loop ends with the next event it takes; events queued
// before it wait for the next run.
void stopWork();

} // namespace vt
