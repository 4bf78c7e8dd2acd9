/*
 * Runs the application's event loop and keeps its activation state. run takes items from MainLoop
 * one at a time, sends events on through sendEvent and calls other work directly. activate sets
 * the active flag, and a click reaches it through activateByClick, which raises a thread-local
 * marker around the call so that the request goes uncounted and a refusing configuration is passed
 * over. The policy and the active and running flags are atomic, while the stop flag is plain and
 * belongs to the main thread.
 */
#include "os/application.h"

#include <atomic>
#include <mutex>

#include "app/activation.h"
#include "app/mainloop.h"
#include "config/configuration.h"
#include "app/violations.h"

namespace os {

std::shared_ptr<Event> Event::otherEvent(EventType type, gfx::Point location, uint64_t modifierFlags,
                                         double timestamp, int64_t windowNumber, void *, int16_t subtype,
                                         int64_t data1, int64_t data2) {
  // Other types give null, so the result has to be checked before use.
  if (type != EventType::ApplicationDefined) return nullptr;
  auto event = std::make_shared<Event>();
  event->type = type;
  event->location = location;
  event->modifierFlags = modifierFlags;
  event->timestamp = timestamp;
  event->windowNumber = windowNumber;
  event->subtype = subtype;
  event->data1 = data1;
  event->data2 = data2;
  return event;
}

struct Application::Impl {
  std::atomic<int32_t> policy{static_cast<int32_t>(ActivationPolicy::Regular)};
  std::atomic<bool> active{false};
  std::atomic<bool> running{false};
  bool stopRequested = false; // main thread only
};

Application::Application() : impl_(std::make_unique<Impl>()) {}
Application::~Application() = default;

namespace {
std::mutex appMutex;
std::shared_ptr<Application> *app = nullptr; // created once, never destroyed
} // namespace

std::shared_ptr<Application> Application::shared() {
  std::lock_guard lock(appMutex);
  if (!app) app = new std::shared_ptr<Application>(std::make_shared<Application>());
  return *app;
}

// Unlike shared, this never creates the application: it is null until shared was first called.
std::shared_ptr<Application> Application::existing() {
  std::lock_guard lock(appMutex);
  return app ? *app : nullptr;
}

bool Application::setActivationPolicy(ActivationPolicy policy) {
  headless::MainThreadOnly check;
  impl_->policy = static_cast<int32_t>(policy);
  return true;
}
ActivationPolicy Application::activationPolicy() const { return static_cast<ActivationPolicy>(impl_->policy.load()); }
namespace {
std::atomic<int64_t> requests{0};
thread_local bool byClick = false;
} // namespace

// A request: declined while the configuration refuses activation, unless
// the person's click made it.
bool Application::activate() {
  headless::MainThreadOnly check;
  if (!byClick) ++requests;
  if (byClick || headless::Configuration::shared().config().activation == headless::Activation::Granted)
    impl_->active = true;
  // This is the state after the request, not its outcome: a declined request still returns true
  // when the application was already active.
  return impl_->active;
}
bool Application::isActive() const { return impl_->active; }
bool Application::isRunning() const { return impl_->running; }

void Application::run() {
  headless::MainThreadOnly check;
  auto &loop = headless::MainLoop::shared();
  impl_->stopRequested = false;
  impl_->running = true;
  for (;;) {
    auto item = loop.next();
    if (item.event) {
      sendEvent(*item.event);
      if (item.work) item.work();
      // The stop flag is looked at only after an event, so a stop made from a timer or posted work
      // takes effect once the next event has been handled, whatever its type.
      if (impl_->stopRequested) break;
    } else {
      item.work();
    }
  }
  impl_->stopRequested = false;
  impl_->running = false;
}

void Application::stop(void *) {
  headless::MainThreadOnly check;
  // Without a running loop the request is dropped.
  if (impl_->running) impl_->stopRequested = true;
}

void Application::postEvent(const std::shared_ptr<Event> &event, bool atStart) {
  if (event) headless::MainLoop::shared().postEvent(event, atStart);
}

void Application::sendEvent(const Event &event) {
  headless::MainThreadOnly check;
  // ApplicationDefined events end here undispatched, yet run still makes its stop check after
  // them.
  if (event.type != EventType::ApplicationDefined) headless::MainLoop::shared().dispatch(event);
}

} // namespace os

namespace headless {

bool activationWithheld() {
  if (Configuration::shared().config().activation == Activation::Granted) return false;
  auto app = os::Application::existing();
  return !app || !app->isActive();
}

void activateByClick() {
  auto app = os::Application::existing();
  if (!app || app->isActive()) return;
  os::byClick = true;
  app->activate();
  os::byClick = false;
}

int64_t activationRequests() { return os::requests.load(); }

} // namespace headless
