// Work handed to a queue once its delay has passed. One thread for the whole
// process waits for the earliest deadline, however many items are delayed;
// it starts with the first item and then stays.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "os/dispatch.h"

namespace headless {

class DelayedWork {
public:
  static DelayedWork &shared();

  // Hands `work` to `queue` at `due` (items due together keep their order).
  void add(os::dispatch::Deadline due, std::shared_ptr<os::dispatch::Queue> queue, std::function<void()> work);

private:
  struct Item {
    std::shared_ptr<os::dispatch::Queue> queue; // kept until the work is handed over
    std::function<void()> work;
  };
  void run();

  std::mutex mutex_;
  std::condition_variable cv_;
  std::multimap<os::dispatch::Deadline, Item> items_;
  bool started_ = false;
};

} // namespace headless
