// Drawing a full 5K screen's background: a two-colour linear gradient and a
// radial glow over it, into a 5120 x 2880 bitmap context. The baseline is a
// plain memset of as many bytes, measured in the same iterations; "ratio" is
// render time over memset time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "os/gfx.h"

using namespace os::gfx;

namespace {

Color rgb(int r, int g, int b, double a = 1) { return {r / 255.0, g / 255.0, b / 255.0, a}; }

void GradientScreen(benchmark::State &state) {
  const Size size{2560, 1440};
  auto context = BitmapContext::create(size, 2);
  auto backdrop = Gradient::create(deviceRGB(), {rgb(22, 29, 56), rgb(5, 7, 18)}, {0, 1});
  auto glow = Gradient::create(deviceRGB(), {rgb(92, 116, 255, 0.22), rgb(92, 116, 255, 0)}, {0, 1});
  const size_t bytes = static_cast<size_t>(context->stride() * context->pixelHeight());
  std::vector<uint8_t> plain(bytes, 1); // touched once, so no page faults are timed

  using Clock = std::chrono::steady_clock;
  double renderSeconds = 0, memsetSeconds = 0;
  int64_t iterations = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    std::memset(plain.data(), static_cast<int>(iterations & 0xff), bytes);
    benchmark::DoNotOptimize(plain.data());
    benchmark::ClobberMemory();
    auto t1 = Clock::now();
    {
      Context::Scope scope(context.get());
      DrawingContext *dc = context->drawingContext();
      dc->drawLinearGradient(*backdrop, {0, size.height}, {0, 0}, 0);
      Point centre{size.width / 2, size.height * 0.56};
      dc->drawRadialGradient(*glow, centre, 0, centre, 0.45 * size.height, 0);
      benchmark::DoNotOptimize(context->pixels());
    }
    auto t2 = Clock::now();
    double memsetTime = std::chrono::duration<double>(t1 - t0).count();
    double renderTime = std::chrono::duration<double>(t2 - t1).count();
    memsetSeconds += memsetTime;
    renderSeconds += renderTime;
    ++iterations;
    state.SetIterationTime(renderTime);
  }
  if (iterations == 0) return;
  state.counters["render_ms"] = renderSeconds / static_cast<double>(iterations) * 1e3;
  state.counters["memset_ms"] = memsetSeconds / static_cast<double>(iterations) * 1e3;
  state.counters["ratio"] = renderSeconds / memsetSeconds;
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * iterations);
}

} // namespace

BENCHMARK(GradientScreen)->Unit(benchmark::kMillisecond)->UseManualTime();

BENCHMARK_MAIN();
