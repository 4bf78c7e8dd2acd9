// What the application's event loop serves on the main thread: application
// events, main-queue work, timers and signalled run-loop sources. Items wait
// here until the loop runs; each is handed out one at a time. Events come
// first, but never more than a few in a row while other items wait, so a
// flood of input cannot starve main-queue work or timers.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "os/application.h"
#include "os/dispatch.h"
#include "os/runloop.h"

struct os::Timer::Impl {
  std::shared_ptr<Timer> timer; // the timer while scheduled
  double interval = 0;
  bool repeats = false;
  bool valid = true;
  os::dispatch::Deadline fireAt;
  Timer::Callback callback;
};

namespace headless {

class MainLoop {
public:
  static MainLoop &shared();

  void postWork(std::function<void()> work);
  // `delivered`, if given, runs on the main thread right after the event was
  // dispatched.
  void postEvent(std::shared_ptr<os::Event> event, bool atStart, std::function<void()> delivered = {});
  void addTimer(const std::shared_ptr<os::Timer::Impl> &timer);
  void removeTimer(const std::shared_ptr<os::Timer::Impl> &timer);
  void addSource(const std::shared_ptr<os::RunLoopSource> &source);
  void removeSource(const std::shared_ptr<os::RunLoopSource> &source);
  void signal(const std::shared_ptr<os::RunLoopSource> &source);
  // How many sources the loop holds.
  size_t sourceCount();

  // One item for the loop: an event (then its `work`, if any, once it was
  // dispatched), or work (main-queue work, a timer firing, a source). Waits
  // for the next item.
  struct Item {
    std::shared_ptr<os::Event> event;
    std::function<void()> work;
  };
  Item next();

  // At most this many events are handed out between two other items.
  static constexpr int kEventsInARow = 4;

  // Who dispatches window-server events that the application sends.
  void setEventHandler(std::function<void(const os::Event &)> handler);
  void dispatch(const os::Event &event);

private:
  Item takeEvent();
  bool takeOther(Item &item); // a source, a due timer or main-queue work

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Item> events_;
  int eventsInARow_ = 0;
  std::deque<std::function<void()>> work_;
  std::multimap<os::dispatch::Deadline, std::shared_ptr<os::Timer::Impl>> timers_;
  std::set<std::shared_ptr<os::RunLoopSource>> sources_;
  std::deque<std::weak_ptr<os::RunLoopSource>> signalled_;
  std::function<void(const os::Event &)> eventHandler_;
};

} // namespace headless
