#include "localinput.h"

#include "mainloop.h"
#include "os/dispatch.h"

namespace headless {

namespace {
bool loopRunning() {
  auto app = os::Application::existing();
  return app && app->isRunning();
}
} // namespace

bool onMain(std::function<void()> work, double seconds) {
  if (os::dispatch::isMainThread()) {
    work();
    return true;
  }
  if (!loopRunning()) return false;
  auto done = std::make_shared<os::dispatch::Semaphore>(0);
  MainLoop::shared().postWork([done, work = std::move(work)] {
    work();
    done->signal();
  });
  return done->wait(seconds);
}

void enterLocalInput(std::shared_ptr<os::Event> event) {
  MainLoop::shared().postEvent(std::move(event), false);
  // Events go before main-queue work, so this runs once the event was delivered.
  if (!os::dispatch::isMainThread()) onMain([] {});
}

} // namespace headless
