/*
 * Holds the process-wide view host; setViewHost must come before the first viewHost call, which
 * dereferences the pointer.
 */
#include "toolkit/viewhost.h"

#include <atomic>

namespace headless {

namespace {
std::atomic<ViewHost *> host{nullptr};
}

void setViewHost(ViewHost *h) { host = h; }
ViewHost &viewHost() { return *host.load(); }

} // namespace headless
