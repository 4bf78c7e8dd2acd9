/*
 * Collects what the main thread has to do and hands it out in order. Threads put events, work,
 * timers and signalled sources into separate queues under one mutex, and next takes one item at a
 * time, waiting on the condition variable while nothing is ready. takeEvent and takeOther expect
 * the caller to hold that mutex. An item's work runs after next has released it, so it may post,
 * signal or add timers without deadlock.
 */
#include "app/mainloop.h"

#include <algorithm>

#include "app/runloopsource.h"
#include "app/violations.h"

namespace headless {

MainLoop &MainLoop::shared() {
  static MainLoop *loop = new MainLoop; // never destroyed: posting threads may outlive exit
  return *loop;
}

void MainLoop::postWork(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  work_.push_back(std::move(work));
  cv_.notify_all();
}

void MainLoop::postEvent(std::shared_ptr<os::Event> event, bool atStart, std::function<void()> delivered) {
  std::lock_guard lock(mutex_);
  Item item{std::move(event), std::move(delivered)};
  if (atStart)
    events_.push_front(std::move(item));
  else
    events_.push_back(std::move(item));
  cv_.notify_all();
}

void MainLoop::addTimer(const std::shared_ptr<os::Timer::Impl> &timer) {
  std::lock_guard lock(mutex_);
  timers_.emplace(timer->fireAt, timer);
  cv_.notify_all();
}

void MainLoop::removeTimer(const std::shared_ptr<os::Timer::Impl> &timer) {
  std::lock_guard lock(mutex_);
  // Searches by identity rather than by deadline, since several timers can share one deadline.
  std::erase_if(timers_, [&](const auto &entry) { return entry.second == timer; });
}

void MainLoop::addSource(const std::shared_ptr<os::RunLoopSource> &source) {
  std::lock_guard lock(mutex_);
  sources_.insert(source);
}

void MainLoop::removeSource(const std::shared_ptr<os::RunLoopSource> &source) {
  std::lock_guard lock(mutex_);
  sources_.erase(source);
}

void MainLoop::signal(const std::shared_ptr<os::RunLoopSource> &source) {
  std::lock_guard lock(mutex_);
  // A signal for a source that is not added is dropped, not kept for a later addSource. Each
  // accepted signal gets its own entry, so two signals perform the source twice.
  if (!sources_.count(source)) return;
  signalled_.push_back(source);
  cv_.notify_all();
}

size_t MainLoop::sourceCount() {
  std::lock_guard lock(mutex_);
  return sources_.size();
}

MainLoop::Item MainLoop::takeEvent() {
  Item item = std::move(events_.front());
  events_.pop_front();
  ++eventsInARow_;
  return item;
}

bool MainLoop::takeOther(Item &item) {
  while (!signalled_.empty()) {
    auto source = signalled_.front().lock();
    signalled_.pop_front();
    // The source may have been removed or destroyed since it was signalled; such entries are
    // skipped and the search goes on.
    if (source && sources_.count(source)) {
      item = Item{nullptr, [source] { headless::performSource(*source); }};
      return true;
    }
  }
  // The map is sorted by deadline, so if the first timer is not due, none is.
  if (!timers_.empty() && timers_.begin()->first <= os::dispatch::Clock::now()) {
    auto timer = timers_.begin()->second;
    timers_.erase(timers_.begin());
    item = Item{nullptr, [this, timer] {
                  if (!timer->valid) return;
                  // This copy keeps the timer alive through its callback, even after the Impl's
                  // own reference is dropped below.
                  auto self = timer->timer;
                  if (!timer->repeats) {
                    timer->valid = false;
                    timer->timer.reset();
                  } else {
                    // Re-armed before the callback runs, so an invalidate inside the callback
                    // finds the new entry and removes it. The interval counts from this firing,
                    // not from the missed deadline: a 1 s timer served 0.3 s late is next due 1.3
                    // s after its old deadline.
                    timer->fireAt = os::dispatch::after(timer->interval);
                    addTimer(timer);
                  }
                  if (self) timer->callback(*self);
                }};
    return true;
  }
  if (!work_.empty()) {
    item = Item{nullptr, std::move(work_.front())};
    work_.pop_front();
    return true;
  }
  return false;
}

MainLoop::Item MainLoop::next() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // With a limit of 4, six waiting events and one work item come out as four events, the work,
    // then the last two events.
    if (!events_.empty() && eventsInARow_ < kEventsInARow) return takeEvent();
    if (Item item; takeOther(item)) {
      eventsInARow_ = 0;
      return item;
    }
    // Nothing else is ready, so events go on past the limit. The count is not reset here, so the
    // next other item to arrive goes ahead of the remaining events.
    if (!events_.empty()) return takeEvent();
    if (timers_.empty())
      cv_.wait(lock);
    else
      cv_.wait_until(lock, timers_.begin()->first);
  }
}

void MainLoop::setEventHandler(std::function<void(const os::Event &)> handler) {
  std::lock_guard lock(mutex_);
  eventHandler_ = std::move(handler);
}

void MainLoop::dispatch(const os::Event &event) {
  std::function<void(const os::Event &)> handler;
  {
    std::lock_guard lock(mutex_);
    // Copied so that the handler runs without the lock and may itself post to the loop or replace
    // the handler.
    handler = eventHandler_;
  }
  if (handler) handler(event);
}

} // namespace headless

namespace os {

std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats, Callback callback) {
  headless::MainThreadOnly check; // elsewhere it would belong to that thread's run loop
  auto impl = std::make_shared<Impl>();
  impl->interval = interval;
  impl->repeats = repeats;
  impl->callback = std::move(callback);
  impl->fireAt = dispatch::after(interval);
  auto timer = std::make_shared<Timer>(impl);
  // The timer and its Impl now hold each other, so a scheduled timer lives on even if the caller
  // drops it. The last firing or invalidate ends this.
  impl->timer = timer;
  headless::MainLoop::shared().addTimer(impl);
  return timer;
}

void Timer::invalidate() {
  headless::MainThreadOnly check;
  if (!impl_->valid) return;
  impl_->valid = false;
  headless::MainLoop::shared().removeTimer(impl_);
  impl_->timer.reset();
}

bool Timer::isValid() const { return impl_->valid; }

RunLoop &RunLoop::main() {
  static RunLoop *loop = new RunLoop;
  return *loop;
}

// Every mode is served at all times, so the mode changes nothing here.
void RunLoop::addSource(const std::shared_ptr<RunLoopSource> &source, RunLoopMode) {
  headless::MainThreadOnly check;
  headless::MainLoop::shared().addSource(source);
}
void RunLoop::removeSource(const std::shared_ptr<RunLoopSource> &source, RunLoopMode) {
  headless::MainThreadOnly check;
  headless::MainLoop::shared().removeSource(source);
}

} // namespace os
