#include "localinput.h"

#include "mainloop.h"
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

void enterLocalInput(const std::vector<std::shared_ptr<os::Event>> &events) {
  for (const auto &event : events) MainLoop::shared().postEvent(event, false);
  // Events go before main-queue work, so this runs once they were delivered.
  if (!os::dispatch::isMainThread()) onMain([] {});
}

} // namespace headless
