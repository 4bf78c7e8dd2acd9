// One remote-maintenance session, step by step, as a host runs it: start-up
// on the main thread, the connection on a host thread, the end through the
// panel's quit callback.
#pragma once

#include <set>
#include <string>

namespace demo {

struct Options {
  std::string out;               // absolute output folder
  std::string library;           // path of libVtNative.so
  std::set<std::string> plants;  // desktop faults to switch on, or "skip:UNDO" to leave an undo out
  bool keepGoing = false;        // run the steps after a failed one too
  bool live = false;             // serve the live page, pause after each step, wait for Ctrl-C at the end
};

// Runs the whole session on the calling (main) thread and returns the
// process's exit code: 0 when every step did what it should.
int runSession(const Options &options);

} // namespace demo
