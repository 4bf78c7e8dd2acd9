// The main loop is fair: a flood of application events never starves
// main-queue work or timers, and local input still returns once delivered.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "app/mainloop.h"
#include "app/onmain.h"
#include "events/cursor.h"
#include "os/application.h"
#include "os/dispatch.h"
#include "os/runloop.h"
#include "support/host.h"
#include "vtos.h"

namespace {

std::shared_ptr<os::Event> applicationEvent() {
  return os::Event::otherEvent(os::EventType::ApplicationDefined, {0, 0}, 0, 0, 0, nullptr, 0, 0, 0);
}

TEST(MainLoop, AFloodOfEventsLetsWorkAndTimersThroughAfterAFewEvents) {
  constexpr int kEvents = 1000, kWork = 20;
  std::atomic<int> handled{0};
  std::mutex mutex;
  std::vector<int> seen; // events handled when each work item or the timer ran
  int seenByTimer = -1;
  os::dispatch::Semaphore finished;
  vt::test::runHost([&] {
    vt::test::onMain([&] {
      auto &loop = headless::MainLoop::shared();
      for (int i = 0; i < kEvents; ++i) loop.postEvent(applicationEvent(), false, [&] { ++handled; });
      for (int i = 0; i < kWork; ++i)
        os::dispatch::Queue::main()->async([&] {
          std::lock_guard lock(mutex);
          seen.push_back(handled);
        });
      os::Timer::scheduled(0, false, [&](os::Timer &) {
        std::lock_guard lock(mutex);
        seenByTimer = handled;
        seen.push_back(handled);
      });
      loop.postEvent(applicationEvent(), false, [&] { finished.signal(); });
    });
    ASSERT_TRUE(finished.wait(10.0));
  });
  std::lock_guard lock(mutex);
  ASSERT_EQ(seen.size(), static_cast<size_t>(kWork + 1));
  int before = 0;
  for (int count : seen) {
    EXPECT_LE(count - before, 8) << "events in a row between two other items";
    before = count;
  }
  EXPECT_GE(seenByTimer, 0) << "the timer did not fire";
  EXPECT_LT(seenByTimer, kEvents / 2) << "the timer waited for the flood";
}

TEST(MainLoop, LocalInputReturnsOnceDeliveredWhileOtherEventsFlood) {
  vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 1440, 900], "scale": 1}]})");
  std::atomic<bool> flooding{true};
  vt::test::runHost([&] {
    std::thread flood([&] {
      // A backlog of up to 1,000 events stays ahead of each local input, as
      // the loop can drain it; an unbounded one would outgrow every deadline.
      std::atomic<int> queued{0};
      while (flooding) {
        if (queued > 1000) {
          std::this_thread::yield();
          continue;
        }
        ++queued;
        headless::MainLoop::shared().postEvent(applicationEvent(), false, [&queued] { --queued; });
      }
      while (queued > 0) std::this_thread::yield();
    });
    for (int i = 1; i <= 50; ++i) {
      vtos_mouse(10 * i, 5 * i, 0, 0);
      auto at = headless::Cursor::shared().position();
      EXPECT_EQ(at.x, 10 * i);
      EXPECT_EQ(at.y, 5 * i);
    }
    flooding = false;
    flood.join();
  });
}

TEST(MainLoop, WorkThatThrowsOnTheMainThreadFailsItsCallerAndTheLoopGoesOn) {
  vt::test::runHost([] {
    EXPECT_FALSE(headless::onMain([] { throw std::bad_alloc(); }));
    bool ran = false;
    EXPECT_TRUE(headless::onMain([&] { ran = true; }));
    EXPECT_TRUE(ran);
  });
}

} // namespace
