// Glue for the exported functions: nothing is thrown across the interface.
#pragma once

#include <cstdint>
#include <limits>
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

// Counts and pixel sizes are 64-bit inside; out-of-range values saturate.
inline int32_t narrow(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Writes an out-parameter the host passed; a null one is left out.
template <class T, class V> void put(T *out, V value) {
  if (out) *out = static_cast<T>(value);
}

} // namespace vt
