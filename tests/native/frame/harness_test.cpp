// The host harness itself: a hung main thread fails the test within the
// harness's deadlines instead of hanging until the runner's timeout.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "frame/Post.h"
#include "support/host.h"

namespace {

using namespace std::chrono_literals;

// Main-queue work that holds the main thread until released (at most 8 s).
std::shared_ptr<std::atomic<bool>> blockMainThread() {
  auto release = std::make_shared<std::atomic<bool>>(false);
  vt::postToMain([release] {
    auto deadline = std::chrono::steady_clock::now() + 8s;
    while (!*release && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  });
  return release;
}

TEST(HostHarnessDeathTest, ALoopThatDoesNotEndAfterTheStopFailsWithinTheDeadline) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(vt::test::runHost([] { blockMainThread(); }, 60, 1), testing::ExitedWithCode(3),
              "the loop did not end within");
}

TEST(HostHarnessDeathTest, WorkStillRunningAtTheDeadlineEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto body = [] { vt::test::onMain([] { std::this_thread::sleep_for(8s); }, 0.3); };
  EXPECT_EXIT(vt::test::runHost(body), testing::ExitedWithCode(3), "did not finish within");
}

TEST(HostHarness, WorkTheMainThreadDidNotReachInTimeFailsAndNeverRuns) {
  auto ran = std::make_shared<std::atomic<bool>>(false);
  vt::test::runHost([ran] {
    auto release = blockMainThread();
    {
      int onThisFrame = 0;
      auto late = [&onThisFrame, ran] {
        onThisFrame = 1;
        *ran = true;
      };
      EXPECT_NONFATAL_FAILURE(vt::test::onMain(late, 0.2), "did not run the work within");
    }
    *release = true;
    vt::test::onMain([] {}); // everything posted before has been served
    EXPECT_FALSE(*ran);
  });
}

} // namespace
