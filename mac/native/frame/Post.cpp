#include "frame/Post.h"

#include "os/dispatch.h"

namespace vt {

void postToMain(std::function<void()> work) {
  // Posted work absorbs its own failures, so that one item never ends the loop.
  os::dispatch::Queue::main()->async([work = std::move(work)] { absorb(work); });
}

} // namespace vt
