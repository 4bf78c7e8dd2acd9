#include "os/application.h"

#include <mutex>

#include "app/mainloop.h"
#include "app/violations.h"

namespace os {

std::shared_ptr<Event> Event::otherEvent(EventType type, gfx::Point location, uint64_t modifierFlags,
                                         double timestamp, int64_t windowNumber, void *, int16_t subtype,
                                         int64_t data1, int64_t data2) {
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

namespace {
std::mutex appMutex;
std::shared_ptr<Application> *app = nullptr; // created once, never destroyed
} // namespace

std::shared_ptr<Application> Application::shared() {
  std::lock_guard lock(appMutex);
  if (!app) app = new std::shared_ptr<Application>(std::make_shared<Application>());
  return *app;
}

std::shared_ptr<Application> Application::existing() {
  std::lock_guard lock(appMutex);
  return app ? *app : nullptr;
}

void Application::setActivationPolicy(ActivationPolicy policy) {
  headless::MainThreadOnly check;
  policy_ = static_cast<int32_t>(policy);
}
ActivationPolicy Application::activationPolicy() const { return static_cast<ActivationPolicy>(policy_.load()); }
void Application::activateIgnoringOtherApps(bool) {
  headless::MainThreadOnly check;
  active_ = true;
}
bool Application::isActive() const { return active_; }
bool Application::isRunning() const { return running_; }

void Application::run() {
  headless::MainThreadOnly check;
  auto &loop = headless::MainLoop::shared();
  stopRequested_ = false;
  running_ = true;
  for (;;) {
    auto item = loop.next();
    if (item.event) {
      sendEvent(*item.event);
      if (item.work) item.work();
      if (stopRequested_) break;
    } else {
      item.work();
    }
  }
  stopRequested_ = false;
  running_ = false;
}

void Application::stop(void *) {
  headless::MainThreadOnly check;
  if (running_) stopRequested_ = true;
}

void Application::postEvent(const std::shared_ptr<Event> &event, bool atStart) {
  if (event) headless::MainLoop::shared().postEvent(event, atStart);
}

void Application::sendEvent(const Event &event) {
  headless::MainThreadOnly check;
  if (event.type != EventType::ApplicationDefined) headless::MainLoop::shared().dispatch(event);
}

} // namespace os
