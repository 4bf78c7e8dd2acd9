// The main run loop: what the application's event loop serves besides
// events: main-queue work, timers and run-loop sources.
//
// Threads:    the main thread (a timer scheduled elsewhere would belong to
//             that thread's run loop).
// Failures:   none reported.
// Ownership:  shared_ptr: the run loop holds a scheduled timer until it is
//             invalidated (or has fired, for a one-shot timer) and a source
//             while it is added; the main run loop is never destroyed.
// Exceptions: none; nothing is thrown across these calls, and a callback
//             must not throw.
#pragma once

#include <functional>
#include <memory>

#pragma GCC visibility push(default)

namespace os {

// A one-shot or repeating timer on the main run loop. Its callback runs on the
// main thread while the event loop runs.
class Timer : public std::enable_shared_from_this<Timer> {
public:
  using Callback = std::function<void(Timer &)>;

  // Schedules a timer on the main run loop; it fires `interval` seconds from now.
  static std::shared_ptr<Timer> scheduled(double interval, bool repeats, Callback callback);

  // Stops the timer; it never fires afterwards. Main thread.
  void invalidate();
  bool isValid() const;

  struct Impl;
  explicit Timer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

private:
  std::shared_ptr<Impl> impl_;
};

// A run-loop source: work that the system signals and that the main run loop
// performs on the main thread while it runs in one of the source's modes (an
// event tap's mach port, for example). Made by the service it belongs to.
class RunLoopSource {
public:
  virtual ~RunLoopSource();
  RunLoopSource(const RunLoopSource &) = delete;
  RunLoopSource &operator=(const RunLoopSource &) = delete;

  struct Impl;

private:
  explicit RunLoopSource(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Run-loop modes: Default, the loop's usual mode; Common, the set of common
// modes (the default mode and those of event tracking and modal panels).
enum class RunLoopMode { Default, Common };

class RunLoop {
public:
  static RunLoop &main();

  // Adds the source to the run loop in `mode`, or removes it from that mode.
  // Main thread.
  void addSource(const std::shared_ptr<RunLoopSource> &source, RunLoopMode mode);
  void removeSource(const std::shared_ptr<RunLoopSource> &source, RunLoopMode mode);

  RunLoop(const RunLoop &) = delete;
  RunLoop &operator=(const RunLoop &) = delete;

private:
  RunLoop() = default;
};

} // namespace os

#pragma GCC visibility pop
