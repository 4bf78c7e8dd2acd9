// Glue for the exported functions: nothing is thrown across the interface.
#pragma once

#include <utility>

namespace vt {

// Runs `body`; an exception becomes `fallback`.
template <class R, class F> R absorb(R fallback, F &&body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (...) {
    return fallback;
  }
}

template <class F> void absorb(F &&body) noexcept {
  try {
    std::forward<F>(body)();
  } catch (...) {
  }
}

} // namespace vt
