/*
 * Keeps delayed work sorted by deadline and passes each item to its queue when due. add() stores
 * an item and wakes run(), which sleeps until the earliest deadline; the work itself is left to
 * the queue. Both share the items under one mutex.
 */
#include "dispatch/delayed.h"

#include <thread>

namespace headless {

DelayedWork &DelayedWork::shared() {
  static auto *delayed = new DelayedWork; // never destroyed: its thread runs until exit
  return *delayed;
}

void DelayedWork::add(os::dispatch::Deadline due, std::shared_ptr<os::dispatch::Queue> queue,
                      std::function<void()> work) {
  std::lock_guard lock(mutex_);
  items_.emplace(due, Item{std::move(queue), std::move(work)});
  if (!started_) {
    started_ = true;
    std::thread([this] { run(); }).detach();
  }
  cv_.notify_one();
}

void DelayedWork::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (items_.empty()) {
      cv_.wait(lock);
      continue;
    }
    auto first = items_.begin();
    if (first->first > os::dispatch::Clock::now()) {
      // An add() can end this wait early, so the loop looks again: an item due in 2 seconds
      // overtakes one due in 10.
      cv_.wait_until(lock, first->first);
      continue;
    }
    Item item = std::move(first->second);
    items_.erase(first);
    // Unlocked for the handover, so add() is not held up by the queue.
    lock.unlock();
    item.queue->async(std::move(item.work));
    item = {}; // let go of the queue outside the lock
    lock.lock();
  }
}

} // namespace headless
