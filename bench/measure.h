// The benchmarks' yardstick: a memcpy of a 5K screen's bytes (5120 x 2880 x
// 4), measured in the same run as the work it is compared with.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <thread>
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

// The memcpy of one 5K frame, sampled now and then through a run: on a
// shared machine memory speed moves by half within seconds, so a yardstick
// measured once at the start says little about a run that follows. The CPU
// the samples take is kept apart, for the caller to leave out of its own.
class Yardstick {
public:
  static constexpr size_t kBytes = 2 * kFrameBytes; // what it holds
  void sample() {
    timespec c0, c1;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
    auto t0 = std::chrono::steady_clock::now();
    std::memcpy(to_.data(), from_.data(), kFrameBytes);
    benchmark::ClobberMemory();
    times_.push_back(seconds(std::chrono::steady_clock::now() - t0));
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
    cpu_ += static_cast<double>(c1.tv_sec - c0.tv_sec) + static_cast<double>(c1.tv_nsec - c0.tv_nsec) * 1e-9;
  }
  // The median sample, in seconds (one is taken first if there is none).
  double seconds() {
    if (times_.empty()) sample();
    auto sorted = times_;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    return sorted[sorted.size() / 2];
  }
  // CPU the samples took, in seconds.
  double cpu() const { return cpu_; }

private:
  static double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }
  std::vector<uint8_t> from_ = std::vector<uint8_t>(kFrameBytes, 1), to_ = std::vector<uint8_t>(kFrameBytes, 2);
  std::vector<double> times_;
  double cpu_ = 0;
};

// Runs `change(i)` 30 times at 30 a second: a second of changes before a
// steady run is measured, as at the start of a session. The pools grow to
// what steady changes need, and the first memory the system hands out in
// huge pages (which it may have to gather first, for a few hundred ms) is had.
template <class Change> void warmUp(Change change) {
  auto begun = std::chrono::steady_clock::now();
  for (int i = 0; i < 30; ++i) {
    change(i);
    std::this_thread::sleep_until(begun + std::chrono::microseconds(33333) * (i + 1));
  }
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
