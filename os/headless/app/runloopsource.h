// Run-loop sources as the desktop makes them. The main run loop serves every
// mode at all times, so a source performs whatever mode it was added in.
#pragma once

#include <functional>
#include <memory>

#include "os/runloop.h"

namespace headless {

// A source that runs `perform` on the main thread each time it is signalled
// (MainLoop::signal) while added to the main run loop.
std::shared_ptr<os::RunLoopSource> makeRunLoopSource(std::function<void()> perform);
void performSource(os::RunLoopSource &source);

} // namespace headless
