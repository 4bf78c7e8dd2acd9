// The benchmarks' yardstick: a memcpy of a 5K screen's bytes (5120 x 2880 x
// 4), measured in the same run as the work it is compared with.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

namespace vt::bench {

inline constexpr size_t kFrameBytes = size_t(5120) * 2880 * 4;

inline double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// CPU time of the whole process: every thread the desktop and the library run.
inline double cpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The median of 15 memcpys of one 5K frame, in seconds, measured once a run.
inline double memcpySeconds() {
  static const double measured = [] {
    std::vector<uint8_t> from(kFrameBytes, 1), to(kFrameBytes, 2);
    std::vector<double> times;
    for (int i = 0; i < 15; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      std::memcpy(to.data(), from.data(), kFrameBytes);
      benchmark::ClobberMemory();
      times.push_back(seconds(std::chrono::steady_clock::now() - t0));
    }
    std::nth_element(times.begin(), times.begin() + 7, times.end());
    return times[7];
  }();
  return measured;
}

// Times a benchmark's work against that memcpy, iteration by iteration:
// "work_ms", "memcpy_ms" and "ratio" (work over memcpy). `prepare(i)` runs
// untimed before each.
template <class Prepare, class Work> void measure(benchmark::State &state, Prepare prepare, Work work) {
  using Clock = std::chrono::steady_clock;
  const size_t bytes = kFrameBytes;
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
