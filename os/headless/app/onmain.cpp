#include "app/onmain.h"

#include <memory>

#include "app/mainloop.h"
#include "os/dispatch.h"

namespace headless {

bool onMain(std::function<void()> work, double seconds) {
  if (os::dispatch::isMainThread()) {
    work();
    return true;
  }
  auto done = std::make_shared<os::dispatch::Semaphore>(0);
  MainLoop::shared().postWork([done, work = std::move(work)] {
    work();
    done->signal();
  });
  return done->wait(seconds);
}

} // namespace headless
