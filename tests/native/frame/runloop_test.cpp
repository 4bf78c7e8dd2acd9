// The application, its event loop and the fire-and-forget form.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "VtNative.h"
#include "frame/Post.h"
#include "frame/RunLoop.h"
#include "os/application.h"
#include "os/dispatch.h"
#include "os/window.h"
#include "support/host.h"
#include "vtos.h"

namespace {

using namespace std::chrono_literals;

// Records what posted work did, from whichever thread.
struct Trace {
  std::mutex mutex;
  std::vector<int> order;
  bool allOnMain = true;
  void add(int n) {
    std::lock_guard lock(mutex);
    order.push_back(n);
    allOnMain = allOnMain && os::dispatch::isMainThread();
  }
  std::vector<int> get() {
    std::lock_guard lock(mutex);
    return order;
  }
};

TEST(RunLoop, WorkPostedBeforeTheLoopWaitsAndThenRunsInOrderBeforeALaterStop) {
  Trace trace;
  for (int i = 1; i <= 3; ++i) vt::postToMain([&trace, i] { trace.add(i); });
  vt_runloop_stop();
  vt::postToMain([&trace] { trace.add(4); });
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(trace.get().empty()) << "the main queue ran before the loop";

  vt_runloop_run(); // the stop posted before it ends it
  EXPECT_EQ(trace.get(), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(trace.allOnMain);

  // Work posted after the stop runs when the loop runs again.
  vt_runloop_stop();
  vt_runloop_run();
  EXPECT_EQ(trace.get(), (std::vector<int>{1, 2, 3, 4}));
}

TEST(RunLoop, StopFromABackgroundThreadEndsTheLoop) {
  std::atomic<bool> ran{false};
  vt::test::runHost([&] {
    vt::postToMain([&] { ran = true; });
    std::this_thread::sleep_for(100ms);
  });
  EXPECT_TRUE(ran);
  EXPECT_FALSE(vt::test::stateJson()["running"].get<bool>());
}

TEST(RunLoop, StopFromMainQueueWorkLetsThatWorkFinishFirst) {
  Trace trace;
  vt::postToMain([&] {
    vt_runloop_stop();
    trace.add(1); // still runs: the stop only takes effect later
  });
  vt_runloop_run();
  EXPECT_EQ(trace.get(), (std::vector<int>{1}));
}

TEST(RunLoop, TheLoopServesTheMainQueueWhileItRuns) {
  Trace trace;
  vt::test::runHost([&] {
    for (int i = 0; i < 100; ++i) vt::postToMain([&trace, i] { trace.add(i); });
    vt::test::onMain([] {});
  });
  auto order = trace.get();
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  EXPECT_TRUE(trace.allOnMain);
}

// The key codes of the key downs the desktop delivered, in order.
std::vector<int> keyDownsDelivered() {
  std::vector<int> codes;
  auto state = vt::test::stateJson();
  for (const auto &event : state["delivered"])
    if (event["type"] == "keyDown") codes.push_back(event["keyCode"].get<int>());
  return codes;
}

// The stop's own event goes to the head of the queue: events already waiting
// in the application's queue when the stop work runs are handled by the next
// run, not this one, and then in their order.
TEST(RunLoop, TheStopEndsTheLoopBeforeEventsWaitingInTheQueue) {
  vt::postToMain([] {
    vtos_free(vtos_windows_json()); // the window server delivers from now on
    auto app = os::Application::shared();
    for (int code = 1; code <= 3; ++code) {
      auto key = std::make_shared<os::Event>();
      key->type = os::EventType::KeyDown;
      key->keyCode = code;
      app->postEvent(key, false);
    }
    vt::stopWork();
  });
  vt_runloop_run();
  EXPECT_EQ(keyDownsDelivered(), std::vector<int>{}) << "the loop handled events queued before its stop";
  vt::test::runHost([] { EXPECT_TRUE(vt::test::waitUntil([] { return keyDownsDelivered().size() == 3; })); });
  EXPECT_EQ(keyDownsDelivered(), (std::vector<int>{1, 2, 3})) << "the next run handles them";
}

TEST(RunLoop, PreparingTwiceLeavesTheAccessoryPolicy) {
  vt_app_prepare();
  vt_app_prepare();
  EXPECT_EQ(vt::test::stateJson()["activationPolicy"], 1);
}

TEST(RunLoop, RunSetsTheAccessoryPolicyBeforeWorkPostedEarlierRuns) {
  int policySeen = -2;
  vt::postToMain([&] { policySeen = vt::test::stateJson()["activationPolicy"].get<int>(); });
  vt_runloop_stop();
  vt_runloop_run();
  EXPECT_EQ(policySeen, 1);
}

TEST(RunLoop, PostedWorkThatThrowsDoesNotEndTheLoop) {
  Trace trace;
  vt::postToMain([] { throw std::runtime_error("absorbed"); });
  vt::postToMain([&] { trace.add(1); });
  vt_runloop_stop();
  vt_runloop_run();
  EXPECT_EQ(trace.get(), (std::vector<int>{1}));
}

} // namespace

namespace {

// The platform runs the application only on the main thread; a host that
// prepares and runs it elsewhere hears of it, as from its main-thread checker.
TEST(RunLoop, PrepareAndRunOnASecondaryThreadAreReported) {
  testing::internal::CaptureStderr();
  std::thread([] { vt_app_prepare(); }).join();
  auto prepared = vt::test::stateJson();
  EXPECT_EQ(prepared["mainThreadViolations"], 1);
  EXPECT_EQ(prepared["mainThreadViolationCalls"], nlohmann::json::array({"os::Application::setActivationPolicy"}));

  std::atomic<bool> ended{false};
  std::thread loop([&] {
    vt_runloop_run();
    ended = true;
  });
  vt_runloop_stop();
  for (auto deadline = std::chrono::steady_clock::now() + 10s; !ended && std::chrono::steady_clock::now() < deadline;)
    std::this_thread::sleep_for(5ms);
  if (!ended) {
    ADD_FAILURE() << "the loop on the secondary thread did not end";
    std::_Exit(3);
  }
  loop.join();
  auto err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("vtos: main thread only, called on another thread: os::Application::setActivationPolicy\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("vtos: main thread only, called on another thread: os::Application::run\n"), std::string::npos)
      << err;
  EXPECT_GE(vt::test::stateJson()["mainThreadViolations"], 3); // setActivationPolicy again, run, stop
  vt::test::acceptViolations();
}

// Windows belong to the main thread too: each call made elsewhere is named,
// the inline setters' included.
TEST(RunLoop, WindowCallsOnASecondaryThreadAreReportedByName) {
  std::thread([] {
    auto window = os::Window::create({0, 0, 100, 100}, os::WindowStyle::Borderless, os::BackingStore::Buffered, false);
    window->setIgnoresMouseEvents(true);
    window->orderFrontRegardless();
    window->orderOut();
  }).join();
  auto state = vt::test::stateJson();
  EXPECT_EQ(state["mainThreadViolationCalls"],
            nlohmann::json::array({"os::Window::create", "os::Window::setIgnoresMouseEvents",
                                   "os::Window::orderFrontRegardless", "os::Window::orderOut"}));
  vt::test::acceptViolations();
}

} // namespace
