// The host harness: the main thread runs the library's event loop while the
// test body plays the host on a thread of its own and ends with a stop.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace vt::test {

// Runs vt_runloop_run on the calling (main) thread and `body` on a host
// thread, then vt_runloop_stop. Fails the test when the loop is still running
// `seconds` after the body ended, or the body does not end in time.
void runHost(const std::function<void()> &body, double seconds = 60);

// Runs `work` on the main thread through the main queue and waits for it;
// call from the host thread while runHost runs.
void onMain(const std::function<void()> &work);

// The control API's JSON answers, parsed.
nlohmann::json stateJson();

// Applies a configuration and fails the test if the desktop refuses it.
void configure(const std::string &json);

} // namespace vt::test
