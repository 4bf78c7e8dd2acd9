// The control API: waiting for the event stream.
#include "vtos.h"

#include <algorithm>
#include <cmath>

#include "events/eventserver.h"

extern "C" {

int32_t vtos_wait_events(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  // The main thread delivers the events: waiting there could only time out.
  if (os::dispatch::isMainThread()) seconds = 0;
  try {
    return headless::EventServer::shared().waitIdle(os::dispatch::after(std::min(seconds, 3600.0))) ? 0 : -1;
  } catch (...) {
    return -1;
  }
}

} // extern "C"
