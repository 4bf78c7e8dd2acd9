/*
 * Lets a test play the host while the main thread is busy in the event loop. runHost starts the
 * body and a watchdog on their own threads, then enters the loop, which the body's thread stops
 * once the body returns. Two flags under one mutex tell the watchdog how far things have come.
 * Within the body, onMain hands work to the looping thread and waitUntil polls for its effects.
 */
#include "support/host.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "VtNative.h"
#include "os/dispatch.h"
#include "vtos.h"

namespace vt::test {

namespace {

std::chrono::duration<double> inSeconds(double s) { return std::chrono::duration<double>(s); }

// Fails the test and ends the process: what hangs cannot be waited out.
[[noreturn]] void giveUp(const std::string &why) {
  ADD_FAILURE() << why;
  std::fprintf(stderr, "%s\n", why.c_str());
  std::fflush(stdout);
  std::fflush(stderr);
  // _Exit runs no destructors or exit handlers, which could block on the hung threads; the streams
  // are therefore flushed by hand first.
  std::_Exit(3);
}

} // namespace

void runHost(const std::function<void()> &body, double seconds, double stopSeconds) {
  ASSERT_TRUE(os::dispatch::isMainThread()) << "runHost belongs on the main thread";
  std::mutex mutex;
  std::condition_variable changed;
  bool bodyEnded = false, loopEnded = false;
  std::thread host([&] {
    body();
    {
      std::lock_guard lock(mutex);
      bodyEnded = true;
    }
    changed.notify_all();
    vt_runloop_stop();
  });
  // Each stage has its deadline, so that a hang fails the test instead of CI.
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    // The predicate is tested before waiting, so a body that ended before this thread got here is
    // not missed.
    if (!changed.wait_for(lock, inSeconds(seconds), [&] { return bodyEnded; }))
      giveUp("the host body did not end within " + std::to_string(seconds) + " s");
    if (!changed.wait_for(lock, inSeconds(stopSeconds), [&] { return loopEnded; }))
      giveUp("the loop did not end within " + std::to_string(stopSeconds) + " s of the stop");
  });
  vt_runloop_run();
  {
    std::lock_guard lock(mutex);
    loopEnded = true;
  }
  changed.notify_all();
  // Both threads refer to this frame's mutex and flags, so they must end before it does.
  host.join();
  watchdog.join();
  expectNoViolations();
}

bool waitUntil(const std::function<bool()> &done, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    // Checked only after done() has failed, so the condition is looked at once even with zero
    // seconds.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void onMain(const std::function<void()> &work, double seconds) {
  // The job is shared with the posted item and owns its copy of the work, so
  // nothing of this frame is touched once the wait has ended.
  struct Job {
    std::mutex mutex;
    std::condition_variable changed;
    enum { Waiting, Running, Done, Abandoned } stage = Waiting;
    std::function<void()> work;
  };
  auto job = std::make_shared<Job>();
  job->work = work;
  os::dispatch::Queue::main()->async([job] {
    {
      std::lock_guard lock(job->mutex);
      if (job->stage == Job::Abandoned) return;
      job->stage = Job::Running;
    }
    job->work();
    {
      std::lock_guard lock(job->mutex);
      job->stage = Job::Done;
    }
    job->changed.notify_all();
  });
  std::unique_lock lock(job->mutex);
  // wait_for returns with the mutex held again, so the item cannot go from Waiting to Running
  // between this check and the switch to Abandoned.
  if (job->changed.wait_for(lock, inSeconds(seconds), [&] { return job->stage == Job::Done; })) return;
  if (job->stage == Job::Running)
    giveUp("the work on the main thread did not finish within " + std::to_string(seconds) + " s");
  job->stage = Job::Abandoned;
  ADD_FAILURE() << "the main queue did not run the work within " << seconds << " s";
}

nlohmann::json stateJson() {
  char *text = vtos_state_json();
  auto j = nlohmann::json::parse(text);
  vtos_free(text);
  return j;
}

// A failed ASSERT leaves only this function; the calling test carries on.
void configure(const std::string &json) { ASSERT_EQ(vtos_configure(json.c_str()), 0) << json; }

} // namespace vt::test
