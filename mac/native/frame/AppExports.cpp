// The application and run-loop exports.
#include "VtNative.h"
#include "frame/Export.h"
#include "frame/Post.h"
#include "frame/RunLoop.h"
#include "os/application.h"

namespace {

void prepare() { os::Application::shared()->setActivationPolicy(os::ActivationPolicy::Accessory); }

} // namespace

namespace vt {

// Stop takes effect once the loop takes its next event, so the stop work
// posts an application-defined event at the head of the queue.
void stopWork() {
  auto app = os::Application::existing();
  if (!app) return;
  app->stop(nullptr);
  auto event = os::Event::otherEvent(os::EventType::ApplicationDefined, {0, 0}, 0, 0, 0, nullptr, 0, 0, 0);
  if (event) app->postEvent(event, true);
}

} // namespace vt

extern "C" {

void vt_app_prepare(void) noexcept { vt::absorb(prepare); }

void vt_runloop_run(void) noexcept {
  vt::absorb([] {
    prepare();
    os::Application::shared()->run();
  });
}

void vt_runloop_stop(void) noexcept {
  vt::absorb([] { vt::postToMain(vt::stopWork); });
}

} // extern "C"
