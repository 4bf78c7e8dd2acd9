#include "app/mainloop.h"

#include <algorithm>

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

void MainLoop::postEvent(std::shared_ptr<os::Event> event, bool atStart) {
  std::lock_guard lock(mutex_);
  if (atStart)
    events_.push_front(std::move(event));
  else
    events_.push_back(std::move(event));
  cv_.notify_all();
}

void MainLoop::addTimer(const std::shared_ptr<os::Timer::Impl> &timer) {
  std::lock_guard lock(mutex_);
  timers_.emplace(timer->fireAt, timer);
  cv_.notify_all();
}

void MainLoop::removeTimer(const std::shared_ptr<os::Timer::Impl> &timer) {
  std::lock_guard lock(mutex_);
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
  if (!sources_.count(source)) return;
  signalled_.push_back(source);
  cv_.notify_all();
}

MainLoop::Item MainLoop::next() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!events_.empty()) {
      Item item{std::move(events_.front()), nullptr};
      events_.pop_front();
      return item;
    }
    while (!signalled_.empty()) {
      auto source = signalled_.front().lock();
      signalled_.pop_front();
      if (source && sources_.count(source)) return Item{nullptr, [source] { source->perform(); }};
    }
    auto now = os::dispatch::Clock::now();
    if (!timers_.empty() && timers_.begin()->first <= now) {
      auto timer = timers_.begin()->second;
      timers_.erase(timers_.begin());
      return Item{nullptr, [this, timer] {
                    if (!timer->valid) return;
                    auto self = timer->timer;
                    if (!timer->repeats) {
                      timer->valid = false;
                      timer->timer.reset();
                    } else {
                      timer->fireAt = os::dispatch::Clock::now() +
                                      std::chrono::duration_cast<os::dispatch::Clock::duration>(
                                          std::chrono::duration<double>(timer->interval));
                      addTimer(timer);
                    }
                    if (self) timer->callback(*self);
                  }};
    }
    if (!work_.empty()) {
      Item item{nullptr, std::move(work_.front())};
      work_.pop_front();
      return item;
    }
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
    handler = eventHandler_;
  }
  if (handler) handler(event);
}

} // namespace headless

namespace os {

std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats, Callback callback) {
  auto impl = std::make_shared<Impl>();
  impl->interval = interval;
  impl->repeats = repeats;
  impl->callback = std::move(callback);
  impl->fireAt = dispatch::after(interval);
  auto timer = std::make_shared<Timer>(impl);
  impl->timer = timer;
  headless::MainLoop::shared().addTimer(impl);
  return timer;
}

void Timer::invalidate() {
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

void RunLoop::addSource(const std::shared_ptr<RunLoopSource> &source) { headless::MainLoop::shared().addSource(source); }
void RunLoop::removeSource(const std::shared_ptr<RunLoopSource> &source) {
  headless::MainLoop::shared().removeSource(source);
}
void RunLoop::signal(const std::shared_ptr<RunLoopSource> &source) { headless::MainLoop::shared().signal(source); }

} // namespace os
