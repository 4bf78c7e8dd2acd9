// Calls the real platform would refuse: made off the main thread where it
// allows only the main thread, or with a text that is not well-formed UTF-8
// where its strings always are. Each is written to stderr and counted, so
// that a test that makes one fails instead of passing on a lenient desktop.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace headless {

class Violations {
public:
  static Violations &mainThread(); // "mainThreadViolations"
  static Violations &text();       // "textViolations"

  // Counts one violation by the call `name` and writes `what` with it to stderr.
  void record(const std::string &name, std::string_view what);

  struct Seen {
    int64_t count = 0;
    std::vector<std::string> last; // the latest calls, oldest first
  };
  Seen seen() const;

  static constexpr size_t kept = 8;

private:
  mutable std::mutex mutex_;
  int64_t count_ = 0;
  std::deque<std::string> last_;
};

// "os::Window::setLevel" for the function that `where` lies in.
std::string callName(const std::source_location &where);

// Put at the top of a call the platform allows only on the main thread: off
// it, the outermost such call of the thread is counted (not the ones it
// makes in turn).
class MainThreadOnly {
public:
  explicit MainThreadOnly(std::source_location where = std::source_location::current());
  ~MainThreadOnly();
  MainThreadOnly(const MainThreadOnly &) = delete;
  MainThreadOnly &operator=(const MainThreadOnly &) = delete;

private:
  bool counted_ = false;
};

// True on the process's initial thread (cached per thread).
bool onMainThread();

} // namespace headless
