#include "os/dispatch.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

#include "dispatch/delayed.h"
#include "dispatch/workers.h"

namespace os::dispatch {

Deadline after(double seconds) {
  // Nothing to wait for NaN or a negative time; at most a century, so that
  // the sum cannot overflow.
  constexpr double kLongest = 100.0 * 365 * 24 * 3600;
  if (!(seconds > 0)) seconds = 0;
  seconds = std::min(seconds, kLongest);
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

namespace {

struct EndedWorkers {
  std::mutex mutex;
  std::map<std::string, int64_t> byLabel;
};

EndedWorkers &endedWorkers() {
  static auto *ended = new EndedWorkers; // never destroyed: workers may end during exit
  return *ended;
}

// A serial queue: a worker thread drains it and ends after a short idle time,
// so idle queues hold no thread. The worker keeps the queue's state alive.
class SerialQueue final : public Queue {
public:
  explicit SerialQueue(std::string label) : label_(label), state_(std::make_shared<State>()) {
    state_->label = std::move(label);
  }

  const std::string &label() const override { return label_; }

  void async(std::function<void()> work) override {
    std::lock_guard lock(state_->mutex);
    state_->items.push_back(std::move(work));
    if (state_->workerRunning) {
      state_->cv.notify_one();
      return;
    }
    state_->workerRunning = true;
    std::thread(drain, state_).detach();
  }

private:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::function<void()>> items;
    bool workerRunning = false;
    std::string label;
  };

  static void drain(std::shared_ptr<State> state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
      if (state->items.empty() &&
          !state->cv.wait_for(lock, std::chrono::milliseconds(250), [&] { return !state->items.empty(); })) {
        state->workerRunning = false;
        lock.unlock();
        std::lock_guard count(endedWorkers().mutex);
        ++endedWorkers().byLabel[state->label];
        return;
      }
      auto work = std::move(state->items.front());
      state->items.pop_front();
      lock.unlock();
      work();
      work = nullptr; // release what the work held before taking the lock again
      lock.lock();
    }
  }

  std::string label_;
  std::shared_ptr<State> state_;
};

} // namespace

std::shared_ptr<Queue> Queue::serial(std::string label) { return std::make_shared<SerialQueue>(std::move(label)); }

void Queue::asyncAfter(double seconds, std::function<void()> work) {
  if (!(seconds > 0)) {
    async(std::move(work));
    return;
  }
  headless::DelayedWork::shared().add(after(seconds), shared_from_this(), std::move(work));
}

struct Semaphore::Impl {
  std::mutex mutex;
  std::condition_variable cv;
  long count;
};

Semaphore::Semaphore(long count) : impl_(new Impl{{}, {}, count}) {}
Semaphore::~Semaphore() = default;

void Semaphore::signal() {
  std::lock_guard lock(impl_->mutex);
  ++impl_->count;
  impl_->cv.notify_one();
}

bool Semaphore::wait(Deadline deadline) {
  std::unique_lock lock(impl_->mutex);
  if (!impl_->cv.wait_until(lock, deadline, [&] { return impl_->count > 0; })) return false;
  --impl_->count;
  return true;
}

bool isMainThread() { return syscall(SYS_gettid) == getpid(); }

} // namespace os::dispatch

int64_t headless::endedWorkers(const std::string &label) {
  auto &ended = os::dispatch::endedWorkers();
  std::lock_guard lock(ended.mutex);
  auto it = ended.byLabel.find(label);
  return it == ended.byLabel.end() ? 0 : it->second;
}
