// Times a benchmark's work against a memcpy of a 5K screen's bytes
// (5120 x 2880 x 4), iteration by iteration: "work_ms", "memcpy_ms" and
// "ratio" (work over memcpy). `prepare(i)` runs untimed before each.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vt::bench {

template <class Prepare, class Work> void measure(benchmark::State &state, Prepare prepare, Work work) {
  using Clock = std::chrono::steady_clock;
  const size_t bytes = size_t(5120) * 2880 * 4;
  std::vector<uint8_t> from(bytes, 1), to(bytes, 2); // touched, so no page faults are timed
  double workSeconds = 0, copySeconds = 0;
  int64_t iterations = 0;
  for (auto _ : state) {
    prepare(iterations);
    auto t0 = Clock::now();
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
    auto t1 = Clock::now();
    work(iterations);
    auto t2 = Clock::now();
    copySeconds += std::chrono::duration<double>(t1 - t0).count();
    double seconds = std::chrono::duration<double>(t2 - t1).count();
    workSeconds += seconds;
    ++iterations;
    state.SetIterationTime(seconds);
  }
  if (iterations == 0) return;
  state.counters["work_ms"] = workSeconds / double(iterations) * 1e3;
  state.counters["memcpy_ms"] = copySeconds / double(iterations) * 1e3;
  state.counters["ratio"] = workSeconds / copySeconds;
}

} // namespace vt::bench
