#include "support/host.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "VtNative.h"
#include "os/dispatch.h"
#include "vtos.h"

namespace vt::test {

void runHost(const std::function<void()> &body, double seconds) {
  ASSERT_TRUE(os::dispatch::isMainThread()) << "runHost belongs on the main thread";
  std::atomic<bool> done{false};
  std::thread host([&] {
    body();
    done = true;
    vt_runloop_stop();
  });
  // A watchdog: a hung loop or body fails the test instead of hanging CI.
  std::thread watchdog([&, deadline = os::dispatch::after(seconds)] {
    while (!done && os::dispatch::Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!done) {
      ADD_FAILURE() << "the host body did not end within " << seconds << " s";
      std::_Exit(3);
    }
  });
  vt_runloop_run();
  host.join();
  watchdog.join();
}

void onMain(const std::function<void()> &work) {
  std::promise<void> ran;
  os::dispatch::Queue::main()->async([&] {
    work();
    ran.set_value();
  });
  ASSERT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "the main queue did not run the work";
}

nlohmann::json stateJson() {
  char *text = vtos_state_json();
  auto j = nlohmann::json::parse(text);
  vtos_free(text);
  return j;
}

void configure(const std::string &json) { ASSERT_EQ(vtos_configure(json.c_str()), 0) << json; }

} // namespace vt::test
