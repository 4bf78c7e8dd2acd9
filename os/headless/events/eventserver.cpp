#include "events/eventserver.h"

#include <algorithm>
#include <thread>

#include "app/mainloop.h"
#include "app/runloopsource.h"
#include "config/faults.h"
#include "os/access.h"
#include "session/permissions.h"

namespace os::events {

// The events one tap is asked about, and its answers so far.
struct Exchange {
  std::vector<std::shared_ptr<Event>> events;
  std::vector<std::shared_ptr<Event>> answers; // the first `answered` are valid
  size_t answered = 0;
  bool closed = false; // the server stopped waiting: answers are no longer taken
};

struct EventTap::Impl : std::enable_shared_from_this<EventTap::Impl> {
  TapLocation location;
  EventMask mask;
  TapCallback callback;
  void *userInfo;
  std::shared_ptr<RunLoopSource> source;
  std::atomic<bool> enabled{true};

  std::mutex mutex; // guards what follows
  std::condition_variable answered;
  std::shared_ptr<Exchange> pending;
  EventType owed = EventType::Null; // tell the callback why it was disabled, next time it runs

  Impl(TapLocation l, EventMask m, TapCallback c, void *u) : location(l), mask(m), callback(c), userInfo(u) {}

  // Closes a waiting exchange so that the server goes on at once.
  void closeExchange() {
    std::lock_guard lock(mutex);
    if (pending) pending->closed = true;
    answered.notify_all();
  }

  // On the main run loop, through the tap's source.
  void perform() {
    EventType notice = EventType::Null;
    std::shared_ptr<Exchange> exchange;
    {
      std::lock_guard lock(mutex);
      std::swap(notice, owed);
      exchange = pending;
    }
    if (notice != EventType::Null) callback(notice, std::make_shared<Event>(notice, nullptr), userInfo);
    if (!exchange) return;
    for (;;) {
      size_t i;
      {
        std::lock_guard lock(mutex);
        if (exchange->closed || exchange->answered == exchange->events.size()) return;
        i = exchange->answered;
      }
      const auto &event = exchange->events[i];
      auto answer = callback(event->type(), event, userInfo);
      std::lock_guard lock(mutex);
      if (exchange->closed) return;
      exchange->answers[i] = std::move(answer);
      if (++exchange->answered == exchange->events.size()) answered.notify_all();
    }
  }
};

std::shared_ptr<EventTap> EventTap::create(TapLocation location, TapPlacement placement, TapOptions, EventMask mask,
                                           TapCallback callback, void *userInfo) {
  // An active tap needs the process to be trusted for accessibility.
  if (!callback || headless::Faults::shared().get("tap.createFails").on || !os::access::isProcessTrusted())
    return nullptr;
  auto impl = std::make_shared<Impl>(location, mask, callback, userInfo);
  impl->source = headless::makeRunLoopSource([weak = std::weak_ptr<Impl>(impl)] {
    if (auto tap = weak.lock()) tap->perform();
  });
  headless::EventServer::shared().insertTap(impl, placement == TapPlacement::HeadInsert);
  return std::make_shared<EventTap>(impl);
}

EventTap::~EventTap() {
  headless::EventServer::shared().removeTap(impl_.get());
  impl_->closeExchange();
}

std::shared_ptr<RunLoopSource> EventTap::runLoopSource() { return impl_->source; }

void EventTap::enable(bool on) {
  impl_->enabled = on;
  if (!on) impl_->closeExchange();
}

bool EventTap::isEnabled() const { return impl_->enabled; }

bool isSecureEventInputEnabled() { return headless::Faults::shared().get("input.secureEventInput").on; }

PostResult post(TapLocation tap, const std::shared_ptr<Event> &event) {
  if (!event) return PostResult::NoEvent;
  if (!os::access::preflightPostEventAccess()) {
    headless::countDroppedPost();
    return PostResult::NoAccess;
  }
  return headless::EventServer::shared().post(event, tap) ? PostResult::Posted : PostResult::Lost;
}

} // namespace os::events

namespace headless {

using os::events::Event;
using os::events::EventType;
using os::events::Field;

namespace {

// The application event that the window server delivers for `event`.
std::shared_ptr<os::Event> applicationEvent(const Event &event, int64_t number) {
  auto app = std::make_shared<os::Event>();
  app->type = static_cast<os::EventType>(event.type());
  app->location = event.location();
  app->modifierFlags = event.flags();
  app->keyCode = static_cast<int32_t>(event.integerValueField(Field::KeyboardEventKeycode));
  app->button = static_cast<int32_t>(event.mouseButton());
  app->clickCount = static_cast<int32_t>(event.integerValueField(Field::MouseEventClickState));
  app->hasPreciseScrollingDeltas = event.integerValueField(Field::ScrollWheelEventIsContinuous) != 0;
  app->scrollDelta = static_cast<double>(event.integerValueField(
      app->hasPreciseScrollingDeltas ? Field::ScrollWheelEventPointDeltaAxis1 : Field::ScrollWheelEventDeltaAxis1));
  app->sourceStateID = static_cast<int32_t>(event.integerValueField(Field::EventSourceStateID));
  app->userData = event.integerValueField(Field::EventSourceUserData);
  app->eventNumber = number;
  return app;
}

} // namespace

EventServer &EventServer::shared() {
  static auto *server = new EventServer; // never destroyed: its thread runs until the process ends
  return *server;
}

EventServer::EventServer() { std::thread([this] { serve(); }).detach(); }

int64_t EventServer::post(const std::shared_ptr<Event> &event, os::events::TapLocation location) {
  // The main thread delivers what waits: it could only wait for the deadline.
  return queue_.push(event, location, !os::dispatch::isMainThread());
}

void EventServer::insertTap(const std::shared_ptr<Tap> &tap, bool atHead) {
  std::lock_guard lock(mutex_);
  std::erase_if(taps_, [](const auto &t) { return t.expired(); });
  // HID-level taps come first, then session taps; head or tail within them.
  // (A tap released meanwhile sorts first; it is gone at the next insertion.)
  auto level = [](const std::weak_ptr<Tap> &t) {
    auto live = t.lock();
    return live ? static_cast<uint32_t>(live->location) : 0u;
  };
  auto mine = static_cast<uint32_t>(tap->location);
  auto at = atHead ? std::find_if(taps_.begin(), taps_.end(), [&](const auto &t) { return level(t) >= mine; })
                   : std::find_if(taps_.begin(), taps_.end(), [&](const auto &t) { return level(t) > mine; });
  taps_.insert(at, tap);
}

void EventServer::removeTap(const Tap *tap) {
  std::lock_guard lock(mutex_);
  std::erase_if(taps_, [tap](const auto &t) {
    auto live = t.lock();
    return !live || live.get() == tap;
  });
}

bool EventServer::waitHandled(int64_t number, os::dispatch::Deadline deadline) {
  std::unique_lock lock(handledMutex_);
  return handledChanged_.wait_until(lock, deadline, [&] {
    int64_t upTo = inDelivery_.empty() ? processed_ : inDelivery_.front() - 1;
    return upTo >= number;
  });
}

bool EventServer::waitIdle(os::dispatch::Deadline deadline) { return waitHandled(queue_.lastNumber(), deadline); }

void EventServer::delivered(int64_t number) {
  if (number <= 0) return;
  std::lock_guard lock(handledMutex_);
  while (!inDelivery_.empty() && inDelivery_.front() <= number) inDelivery_.pop_front();
  handledChanged_.notify_all();
}

void EventServer::serve() {
  for (;;) {
    waitForRoomInTheApplication();
    auto batch = queue_.take(EventServer::batch);
    std::vector<std::shared_ptr<Tap>> chain;
    {
      std::lock_guard lock(mutex_);
      for (const auto &t : taps_)
        if (auto tap = t.lock()) chain.push_back(std::move(tap));
    }
    for (const auto &tap : chain) filter(*tap, batch);
    handOff(batch);
  }
}

void EventServer::waitForRoomInTheApplication() {
  // Only the server's own thread waits here, for as long as the main thread
  // takes; posters meanwhile wait with their deadline.
  std::unique_lock lock(handledMutex_);
  handledChanged_.wait(lock, [this] { return inDelivery_.size() < EventServer::batch; });
}

namespace {
bool isKeyboard(EventType type) {
  return type == EventType::KeyDown || type == EventType::KeyUp || type == EventType::FlagsChanged;
}
} // namespace

void EventServer::filter(Tap &tap, std::vector<Posted> &batch) {
  if (!tap.enabled) return;
  auto exchange = std::make_shared<os::events::Exchange>();
  std::vector<size_t> at; // where each event of the exchange sits in the batch
  bool userInput = false;
  // Under secure event input no tap sees a key event, whatever its source.
  const bool secure = os::events::isSecureEventInputEnabled();
  // Once trust is withdrawn, an active tap's answers are no longer taken:
  // each batch waits out the deadline and the tap is disabled by timeout.
  const bool untrusted = !os::access::isProcessTrusted();
  for (size_t i = 0; i < batch.size(); ++i)
    if (batch[i].event && batch[i].location <= tap.location &&
        (tap.mask & os::events::maskBit(batch[i].event->type())) && !(secure && isKeyboard(batch[i].event->type()))) {
      // Hardware input, with the fault on, disables the tap before it sees it.
      if (batch[i].event->integerValueField(Field::EventSourceStateID) == 1 &&
          Faults::shared().get("tap.disabledByUserInput").on) {
        userInput = true;
        break;
      }
      // The callback gets a copy: one that misses the deadline may still be
      // changing it while the original passes on.
      exchange->events.push_back(std::make_shared<Event>(*batch[i].event));
      at.push_back(i);
    }
  if (userInput) {
    // The events the tap has not answered pass unchanged, as after a timeout.
    {
      std::lock_guard lock(tap.mutex);
      tap.enabled = false;
      tap.owed = EventType::TapDisabledByUserInput;
    }
    headless::MainLoop::shared().signal(tap.source);
    return;
  }
  if (exchange->events.empty()) return;
  exchange->answers.resize(exchange->events.size());
  {
    std::lock_guard lock(tap.mutex);
    tap.pending = exchange;
  }
  headless::MainLoop::shared().signal(tap.source);
  bool timedOut = false;
  {
    std::unique_lock lock(tap.mutex);
    auto deadline = os::dispatch::after(tapDeadline);
    bool done = tap.answered.wait_until(lock, deadline, [&] {
      return exchange->closed || (!untrusted && exchange->answered == exchange->events.size());
    });
    if (untrusted) exchange->answered = 0; // none of its answers count
    if (!done) {
      timedOut = true;
      tap.enabled = false;
      tap.owed = EventType::TapDisabledByTimeout;
    }
    exchange->closed = true;
    tap.pending.reset();
    // Answered events take their answer; the others pass unchanged.
    for (size_t k = 0; k < exchange->answered; ++k) batch[at[k]].event = std::move(exchange->answers[k]);
  }
  if (timedOut) headless::MainLoop::shared().signal(tap.source);
}

void EventServer::handOff(std::vector<Posted> &batch) {
  std::vector<std::shared_ptr<os::Event>> passed;
  {
    std::lock_guard lock(handledMutex_);
    for (const auto &p : batch)
      if (p.event) {
        inDelivery_.push_back(p.number);
        passed.push_back(applicationEvent(*p.event, p.number));
      }
    processed_ = batch.back().number;
    handledChanged_.notify_all();
  }
  for (auto &event : passed) MainLoop::shared().postEvent(std::move(event), false);
}

} // namespace headless
