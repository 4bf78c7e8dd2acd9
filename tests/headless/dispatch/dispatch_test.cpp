// The desktop's dispatch queues, semaphores and timers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "VtNative.h"
#include "app/mainloop.h"
#include "app/runloopsource.h"
#include "dispatch/workers.h"
#include "os/dispatch.h"
#include "os/runloop.h"
#include "support/host.h"

namespace {

using namespace std::chrono_literals;
using os::dispatch::Queue;
using os::dispatch::Semaphore;

// Each item raises the counter on entry and lowers it on exit, so fetch_add returning anything but
// 0 means a second item is inside at that moment. The last item signals, and since the items run
// one after another, the signal also means the earlier 199 have finished.
TEST(SerialQueue, RunsItsWorkOneAtATimeInOrderOffTheMainThread) {
  auto queue = Queue::serial("com.vtos.test.serial");
  EXPECT_EQ(queue->label(), "com.vtos.test.serial");
  std::mutex mutex;
  std::vector<int> order;
  std::atomic<int> running{0}, overlap{0};
  Semaphore done;
  for (int i = 0; i < 200; ++i)
    queue->async([&, i] {
      if (running.fetch_add(1) != 0) overlap++;
      {
        std::lock_guard lock(mutex);
        order.push_back(i);
      }
      EXPECT_FALSE(os::dispatch::isMainThread());
      running.fetch_sub(1);
      // The closures refer to the test's locals, so this signal comes as the item's last step,
      // after the list and the counter have been used.
      if (i == 199) done.signal();
    });
  ASSERT_TRUE(done.wait(10.0));
  EXPECT_EQ(overlap, 0);
  std::lock_guard lock(mutex);
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
}

// Workers that ended are counted by label, so this label must stay unique in the process: another
// queue of the same name would spoil the exact count of 1 expected below.
TEST(SerialQueue, AnIdleQueueStartsAgainWhenGivenWork) {
  const std::string label = "com.vtos.test.idle";
  auto queue = Queue::serial(label);
  Semaphore done;
  queue->async([&] { done.signal(); });
  ASSERT_TRUE(done.wait(5.0));
  // Until the worker has ended after its idle time.
  auto deadline = std::chrono::steady_clock::now() + 5s;
  // The idle time isn't known here, so the loop polls, and the 5 s deadline turns a worker that
  // never ends into a failure rather than a hang.
  while (headless::endedWorkers(label) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(headless::endedWorkers(label), 1) << "the idle worker did not end";
  queue->async([&] { done.signal(); });
  EXPECT_TRUE(done.wait(5.0));
}

// A wait of 0 seconds only polls. Two signals are kept as a count of 2, so two polls succeed and
// the third finds nothing.
TEST(Semaphore, AWaitSaysWhetherItWasSignalled) {
  Semaphore semaphore(0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(semaphore.wait(0.1));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
  semaphore.signal();
  semaphore.signal();
  EXPECT_TRUE(semaphore.wait(0.0));
  EXPECT_TRUE(semaphore.wait(0.0));
  EXPECT_FALSE(semaphore.wait(0.0));
}

TEST(Semaphore, ASignalFromAnotherThreadEndsTheWait) {
  Semaphore semaphore(0);
  std::thread t([&] {
    std::this_thread::sleep_for(20ms); // so that the signal most likely finds the wait begun
    semaphore.signal();
  });
  EXPECT_TRUE(semaphore.wait(10.0));
  t.join();
}

TEST(Timer, AOneShotTimerFiresOnceOnTheMainThreadAndAnInvalidatedOneNever) {
  std::atomic<int> fired{0}, cancelledFired{0};
  std::atomic<bool> onMain{false};
  vt::test::runHost([&] {
    // Timers fire in the order of their deadlines: once the last one has,
    // the two before it had their turn (and a one-shot timer that repeated
    // would have fired again meanwhile).
    auto last = std::make_shared<Semaphore>(0);
    // The callbacks refer to counters outside the host's body, but hold the semaphore by shared
    // pointer, so it's still alive for the last timer even if the wait below has given up.
    vt::test::onMain([&] {
      os::Timer::scheduled(0.05, false, [&](os::Timer &) {
        fired++;
        onMain = os::dispatch::isMainThread();
      });
      auto cancelled = os::Timer::scheduled(0.05, false, [&](os::Timer &) { cancelledFired++; });
      // Invalidated in the same block on the main thread that scheduled it, so the timer has no
      // chance to fire in between.
      cancelled->invalidate();
      EXPECT_FALSE(cancelled->isValid());
      os::Timer::scheduled(0.3, false, [last](os::Timer &) { last->signal(); });
    });
    EXPECT_TRUE(last->wait(5.0));
  });
  EXPECT_EQ(fired, 1);
  EXPECT_TRUE(onMain);
  EXPECT_EQ(cancelledFired, 0);
}

TEST(RunLoopSource, ASignalledSourceIsPerformedOnTheMainThreadUntilRemoved) {
  std::atomic<int> performed{0};
  std::atomic<bool> onMain{false};
  auto source = headless::makeRunLoopSource([&] {
    performed++;
    onMain = os::dispatch::isMainThread();
  });
  vt::test::runHost([&] {
    headless::MainLoop::shared().signal(source); // not added yet: ignored
    vt::test::onMain([&] { os::RunLoop::main().addSource(source, os::RunLoopMode::Default); }); // the main run loop's own thread
    headless::MainLoop::shared().signal(source);
    // An empty block sent to the main thread gives the loop its turn to perform the signalled
    // source before the next line removes it.
    vt::test::onMain([] {});
    vt::test::onMain([&] { os::RunLoop::main().removeSource(source, os::RunLoopMode::Default); });
    // Signalled after its removal, the source must stay quiet. With the ignored signal before it
    // was added, that leaves one performance out of three signals.
    headless::MainLoop::shared().signal(source);
    vt::test::onMain([] {});
  });
  EXPECT_EQ(performed, 1);
  EXPECT_TRUE(onMain);
}

// The threads of this process.
size_t threadCount() {
  // Linux lists one entry per thread in this folder, so their number is the thread count.
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                           std::filesystem::directory_iterator()));
}

TEST(SerialQueue, ManyDelayedItemsShareOneTimerThreadAndRunByTheirDeadlines) {
  constexpr int kItems = 200;
  auto queue = Queue::serial("com.vtos.test.delayed");
  std::mutex mutex;
  std::vector<int> order;
  Semaphore done;
  size_t before = threadCount();
  auto start = std::chrono::steady_clock::now();
  // Later items are due sooner (2 ms apart, counted from one start), so they
  // must run first.
  for (int i = 0; i < kItems; ++i) {
    // Item 0 is due 700 ms after the start and item 199 after 302 ms. The delay is taken from the
    // current time, so time spent in this loop doesn't shift the deadlines.
    auto due = start + 300ms + (kItems - i) * 2ms;
    queue->asyncAfter(std::chrono::duration<double>(due - std::chrono::steady_clock::now()).count(), [&, i] {
      std::lock_guard lock(mutex);
      order.push_back(i);
      // Whichever item runs last fills the list to 200 and signals, so a wrong order shows in the
      // comparison below and not as a timeout.
      if (order.size() == kItems) done.signal();
    });
  }
  // A few at most: the timer thread, later the queue's worker, and a
  // sanitizer's own thread.
  EXPECT_LE(threadCount(), before + 3) << "a thread per delayed item";
  ASSERT_TRUE(done.wait(10.0));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  EXPECT_LE(threadCount(), before + 3);
  std::lock_guard lock(mutex);
  // Reversed order: order[0] is 199 and order[199] is 0.
  for (int i = 0; i < kItems; ++i) EXPECT_EQ(order[i], kItems - 1 - i);
}

TEST(MainQueue, DelayedWorkRunsAfterItsDelay) {
  std::atomic<bool> ran{false};
  vt::test::runHost([&] {
    auto start = std::chrono::steady_clock::now();
    Semaphore done;
    // The host's body waits on its own thread, which leaves the main thread free to run this item.
    Queue::main()->asyncAfter(0.1, [&] {
      ran = true;
      done.signal();
    });
    ASSERT_TRUE(done.wait(5.0));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
  });
  EXPECT_TRUE(ran);
}

} // namespace
