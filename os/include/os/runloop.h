// The main run loop: what the application's event loop serves besides
// events: main-queue work, timers and run-loop sources.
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

// A run-loop source: work that another thread signals and that the main run
// loop performs on the main thread while it runs (an event tap's port, for
// example). Added to and removed from the main run loop.
class RunLoopSource {
public:
  explicit RunLoopSource(std::function<void()> perform);
  virtual ~RunLoopSource();
  RunLoopSource(const RunLoopSource &) = delete;
  RunLoopSource &operator=(const RunLoopSource &) = delete;
  void perform();

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

// Run-loop modes. The desktop's main run loop serves every mode at all times.
enum class RunLoopMode { Default, Common };

class RunLoop {
public:
  static RunLoop &main();

  void addSource(const std::shared_ptr<RunLoopSource> &source, RunLoopMode) { addSource(source); }
  void removeSource(const std::shared_ptr<RunLoopSource> &source, RunLoopMode) { removeSource(source); }

  void addSource(const std::shared_ptr<RunLoopSource> &source);
  void removeSource(const std::shared_ptr<RunLoopSource> &source);
  // Asks the main run loop to perform `source` once; ignored unless the source
  // has been added. Any thread.
  void signal(const std::shared_ptr<RunLoopSource> &source);

  RunLoop() = default;
  RunLoop(const RunLoop &) = delete;
  RunLoop &operator=(const RunLoop &) = delete;
};

} // namespace os

#pragma GCC visibility pop
