// The host harness: the main thread runs the library's event loop while the
// test body plays the host on a thread of its own and ends with a stop.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace vt::test {

// Runs vt_runloop_run on the calling (main) thread and `body` on a host
// thread, then vt_runloop_stop. When the body has not ended within `seconds`,
// or the loop is still running `stopSeconds` after the stop, the test fails
// and the process ends (code 3): a hung loop never waits for the runner's
// timeout.
void runHost(const std::function<void()> &body, double seconds = 60, double stopSeconds = 10);

// Runs a copy of `work` on the main thread through the main queue and waits
// for it, at most `seconds`; call from the host thread while runHost runs.
// Work the main thread has not begun by then fails the test and never runs;
// work still running then fails the test and ends the process (code 3), since
// it may use the caller's frame.
void onMain(const std::function<void()> &work, double seconds = 10);

// Looks at `done` every 2 ms until it holds; false when it still does not
// after `seconds`. For waiting on what the desktop reports, never on time.
bool waitUntil(const std::function<bool()> &done, double seconds = 10);

// The control API's JSON answers, parsed.
nlohmann::json stateJson();

// Fails the test if the desktop counted a call the real platform refuses (made
// off the main thread, or given ill-formed text) since the start or the last
// acceptViolations(). Every test is checked once it has ended, and runHost
// checks when its loop has ended.
void expectNoViolations();
// Takes the violations counted so far as expected: for tests that make them.
void acceptViolations();

// Applies a configuration and fails the test if the desktop refuses it.
void configure(const std::string &json);

} // namespace vt::test
