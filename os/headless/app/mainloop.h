// What the application's event loop serves on the main thread: application
// events, main-queue work, timers and signalled run-loop sources. Items wait
// here until the loop runs; each is handed out one at a time.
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
  void postEvent(std::shared_ptr<os::Event> event, bool atStart);
  void addTimer(const std::shared_ptr<os::Timer::Impl> &timer);
  void removeTimer(const std::shared_ptr<os::Timer::Impl> &timer);
  void addSource(const std::shared_ptr<os::RunLoopSource> &source);
  void removeSource(const std::shared_ptr<os::RunLoopSource> &source);
  void signal(const std::shared_ptr<os::RunLoopSource> &source);

  // One item for the loop: an event, or work (main-queue work, a timer
  // firing, a source). Waits for the next item; events come first.
  struct Item {
    std::shared_ptr<os::Event> event;
    std::function<void()> work;
  };
  Item next();

  // Who dispatches window-server events that the application sends.
  void setEventHandler(std::function<void(const os::Event &)> handler);
  void dispatch(const os::Event &event);

private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<os::Event>> events_;
  std::deque<std::function<void()>> work_;
  std::multimap<os::dispatch::Deadline, std::shared_ptr<os::Timer::Impl>> timers_;
  std::set<std::shared_ptr<os::RunLoopSource>> sources_;
  std::deque<std::weak_ptr<os::RunLoopSource>> signalled_;
  std::function<void(const os::Event &)> eventHandler_;
};

} // namespace headless
