// The first draw of a blanking window on a 5K screen (2560 x 1440 points at
// scale 2, 5120 x 2880 pixels). The baseline is a memcpy of as many bytes,
// measured in the same iterations; "ratio" is the draw's time over the
// memcpy's.
//
//   FirstBlankDraw  a blank: the window made, then its first display pass
//                   (backdrop, glow, logo, notice into the window's bitmap,
//                   published to the compositor)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "os/application.h"
#include "privacy/BlankOverlay.h"
#include "vtos.h"

namespace {

using Clock = std::chrono::steady_clock;

template <class Prepare, class Work> void measure(benchmark::State &state, Prepare prepare, Work work) {
  const size_t bytes = size_t(5120) * 2880 * 4;
  std::vector<uint8_t> from(bytes, 1), to(bytes, 2); // touched, so no page faults are timed
  double workSeconds = 0, copySeconds = 0;
  int64_t iterations = 0;
  for (auto _ : state) {
    prepare();
    auto t0 = Clock::now();
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
    auto t1 = Clock::now();
    work();
    auto t2 = Clock::now();
    copySeconds += std::chrono::duration<double>(t1 - t0).count();
    double seconds = std::chrono::duration<double>(t2 - t1).count();
    workSeconds += seconds;
    ++iterations;
    state.SetIterationTime(seconds);
  }
  if (iterations == 0) return;
  state.counters["draw_ms"] = workSeconds / double(iterations) * 1e3;
  state.counters["memcpy_ms"] = copySeconds / double(iterations) * 1e3;
  state.counters["ratio"] = workSeconds / copySeconds;
}

void FirstBlankDraw(benchmark::State &state) {
  vtos_configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 2560, 1440], "scale": 2}]})");
  os::Application::shared(); // the logo is the application's icon
  auto &overlay = vt::BlankOverlay::shared();
  // The display pass: on this, the main thread, the control API runs it at once.
  auto displayPass = [] { vtos_free(vtos_windows_json()); };
  measure(
      state,
      [&] {
        overlay.set(false);
        displayPass();
        overlay.set(true);
      },
      displayPass);
  overlay.set(false);
  displayPass();
}

} // namespace

BENCHMARK(FirstBlankDraw)->Unit(benchmark::kMillisecond)->UseManualTime();

BENCHMARK_MAIN();
