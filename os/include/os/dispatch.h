// Dispatch: the main queue, serial queues and counting semaphores.
//
// The main queue runs its work one item at a time, in the order of posting, on
// the main thread (the process's initial thread), and only while the
// application's event loop runs; work posted before that waits for it.
// A serial queue runs its work one item at a time on a thread of its own.
//
// Threads:    any thread.
// Failures:   a wait that reaches its deadline answers false.
// Ownership:  shared_ptr: the main queue is never destroyed; a serial queue
//             lives while held and while it has work. Work is moved into the
//             queue and destroyed after it ran.
// Exceptions: none; nothing is thrown across these calls, and queued work
//             must not throw.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#pragma GCC visibility push(default)

namespace os::dispatch {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

// The deadline `seconds` from now.
Deadline after(double seconds);

class Queue : public std::enable_shared_from_this<Queue> {
public:
  virtual ~Queue() = default;

  // The process's main queue (never destroyed).
  static std::shared_ptr<Queue> main();
  // A new serial queue with a label such as "com.example.worker".
  static std::shared_ptr<Queue> serial(std::string label);

  // Queues `work` and returns at once.
  virtual void async(std::function<void()> work) = 0;
  // Queues `work` to run once `seconds` have passed.
  void asyncAfter(double seconds, std::function<void()> work);

  virtual const std::string &label() const = 0;
};

// A counting semaphore whose waits take a deadline.
class Semaphore {
public:
  explicit Semaphore(long count = 0);
  ~Semaphore();
  Semaphore(const Semaphore &) = delete;
  Semaphore &operator=(const Semaphore &) = delete;

  void signal();
  // True when signalled before the deadline, false when the deadline passed.
  bool wait(Deadline deadline);
  bool wait(double seconds) { return wait(after(seconds)); }

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

// True on the process's initial thread.
bool isMainThread();

} // namespace os::dispatch

#pragma GCC visibility pop
