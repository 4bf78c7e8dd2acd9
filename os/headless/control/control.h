// What the control API's files share.
#pragma once

#include <string>
#include <utility>

namespace headless::control {

// Runs the body of a vtos_ function; any exception becomes `failure`, so that
// no call of the control API can end the host's process.
template <class R, class F> R guarded(R failure, F &&body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (...) {
    return failure;
  }
}

template <class F> void guarded(F &&body) noexcept {
  try {
    std::forward<F>(body)();
  } catch (...) {
  }
}

// A copy of `text` for the caller, released with vtos_free.
char *copyOut(const std::string &text);
// Brings what the windows show up to date, where the main thread can be reached.
void settle();

} // namespace headless::control
