#include "app/onmain.h"

#include <atomic>
#include <memory>

#include "app/mainloop.h"
#include "os/dispatch.h"

namespace headless {

bool onMain(std::function<void()> work, double seconds) {
  if (os::dispatch::isMainThread()) {
    work();
    return true;
  }
  struct Exchange {
    os::dispatch::Semaphore done{0};
    std::atomic<bool> ran{false};
  };
  auto exchange = std::make_shared<Exchange>();
  MainLoop::shared().postWork([exchange, work = std::move(work)] {
    // A failure stays with the caller; the loop goes on with its next item.
    try {
      work();
      exchange->ran = true;
    } catch (...) {
    }
    exchange->done.signal();
  });
  return exchange->done.wait(seconds) && exchange->ran;
}

} // namespace headless
