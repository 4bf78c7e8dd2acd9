// The capture path: sample handling, the frame copy-out, the poll with
// nothing new, and the whole path on the headless desktop. Each copy figure
// comes with its ratio to a plain memcpy of the same bytes, measured in the
// same run ("x_memcpy"); "allocs" counts operator new calls per frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "VtNative.h"
#include "capture/Grabber.h"
#include "capture/handles.h"
#include "measure.h"
#include "os/capture.h"
#include "vtos.h"

namespace {
std::atomic<uint64_t> allocations{0};
}

// GCC pairs the inlined replacements with its built-in new and warns wrongly.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void *operator new(std::size_t size) {
  ++allocations;
  if (void *p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using Clock = std::chrono::steady_clock;
using vt::bench::cpuSeconds;
namespace cap = os::capture;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

size_t frameBytes(const benchmark::State &state) { return static_cast<size_t>(state.range(0) * state.range(1) * 4); }

// Times `subject` per iteration and, right after each, a plain memcpy of the
// same bytes from `from` into a buffer of its own, so both see the same
// caches and the same machine load. Reports the ratio of the medians and the
// operator new calls the subject made per iteration. `prepare` runs before
// each iteration, outside the times taken (the benchmarks use manual time).
template <class F, class P = void (*)()>
void againstMemcpy(benchmark::State &state, const uint8_t *from, F subject, P prepare = [] {}) {
  size_t bytes = frameBytes(state);
  std::vector<uint8_t> to(bytes, 3);
  std::vector<double> subjectTimes, copyTimes;
  subjectTimes.reserve(100000);
  copyTimes.reserve(100000);
  uint64_t allocs = 0;
  for (auto _ : state) {
    prepare();
    uint64_t before = allocations;
    auto t0 = Clock::now();
    subject();
    auto t1 = Clock::now();
    allocs += allocations - before;
    std::memcpy(to.data(), from, bytes);
    benchmark::ClobberMemory();
    auto t2 = Clock::now();
    state.SetIterationTime(seconds(t1 - t0));
    if (subjectTimes.size() < subjectTimes.capacity()) {
      subjectTimes.push_back(seconds(t1 - t0));
      copyTimes.push_back(seconds(t2 - t1));
    }
  }
  auto median = [](std::vector<double> &v) {
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  double copy = median(copyTimes);
  state.counters["x_memcpy"] = median(subjectTimes) / copy;
  state.counters["memcpy_ms"] = copy * 1e3;
  state.counters["allocs"] = static_cast<double>(allocs) / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// A delivered sample into `latest`, as the stream's queue runs it.
void BM_SampleHandling(benchmark::State &state) {
  int64_t w = state.range(0), h = state.range(1);
  auto pixels = headless::makePixelBuffer(w, h, w * 4, std::vector<uint8_t>(frameBytes(state), 7));
  const auto &sample = *headless::makeSampleBuffer(pixels);
  auto grabber = std::make_shared<vt::Grabber>();
  auto stream = std::make_shared<cap::Stream>(nullptr, nullptr, nullptr);
  for (int i = 0; i < 3; ++i) grabber->didOutputSampleBuffer(*stream, sample, cap::OutputType::Screen);
  pixels->lockBaseAddress(cap::PixelBuffer::kLockReadOnly);
  const auto *source = static_cast<const uint8_t *>(pixels->baseAddress());
  againstMemcpy(state, source, [&] { grabber->didOutputSampleBuffer(*stream, sample, cap::OutputType::Screen); });
  pixels->unlockBaseAddress(cap::PixelBuffer::kLockReadOnly);
}

// A current grabber fed by `feed`, which delivers one frame of the
// benchmark's size.
struct CurrentGrabber {
  explicit CurrentGrabber(benchmark::State &state)
      : pixels(headless::makePixelBuffer(state.range(0), state.range(1), state.range(0) * 4,
                                         std::vector<uint8_t>(frameBytes(state), 7))),
        sample(headless::makeSampleBuffer(pixels)) {
    feed();
    std::lock_guard lock(vt::grabberLock());
    vt::currentGrabber() = grabber;
  }
  void feed() { grabber->didOutputSampleBuffer(*stream, *sample, cap::OutputType::Screen); }

  std::shared_ptr<cap::PixelBuffer> pixels;
  std::shared_ptr<cap::SampleBuffer> sample;
  std::shared_ptr<vt::Grabber> grabber = std::make_shared<vt::Grabber>();
  std::shared_ptr<cap::Stream> stream = std::make_shared<cap::Stream>(nullptr, nullptr, nullptr);
};

void BM_CaptureFrameNew(benchmark::State &state) {
  CurrentGrabber current(state);
  std::vector<uint8_t> buffer(frameBytes(state), 1);
  int32_t w, h, capacity = static_cast<int32_t>(buffer.size());
  current.pixels->lockBaseAddress(cap::PixelBuffer::kLockReadOnly);
  const auto *source = static_cast<const uint8_t *>(current.pixels->baseAddress());
  againstMemcpy(
      state, source,
      [&] {
        if (vt_capture_frame(buffer.data(), capacity, &w, &h) != 1) state.SkipWithError("no new frame");
      },
      [&] { current.feed(); });
  current.pixels->unlockBaseAddress(cap::PixelBuffer::kLockReadOnly);
  vt_capture_stop();
}

void BM_CaptureFrameNothingNew(benchmark::State &state) {
  CurrentGrabber current(state);
  std::vector<uint8_t> buffer(frameBytes(state), 1);
  int32_t w, h, capacity = static_cast<int32_t>(buffer.size());
  vt_capture_frame(buffer.data(), capacity, &w, &h);
  for (auto _ : state)
    if (vt_capture_frame(buffer.data(), capacity, &w, &h) != 0) state.SkipWithError("unexpected frame");
  vt_capture_stop();
}

// The host's loop on a screen of (points) x scale 2 with the pointer moving:
// frames received per second and the process's CPU time per frame.
void BM_WholePath(benchmark::State &state) {
  int64_t pw = state.range(0), ph = state.range(1);
  std::string config = "{\"screens\": [{\"displayID\": 1, \"bounds\": [0, 0, " + std::to_string(pw / 2) + ", " +
                       std::to_string(ph / 2) + "], \"scale\": 2}]}";
  vtos_configure(config.c_str());
  vt_screen_refresh();
  int32_t w, h;
  if (vt_capture_start(0, 1, &w, &h) != 0) return state.SkipWithError("capture did not start");
  std::vector<uint8_t> buffer(static_cast<size_t>(w) * h * 4);
  for (auto _ : state) {
    std::atomic<bool> done{false};
    std::thread mover([&] {
      for (int i = 0; !done; ++i) {
        vtos_cursor_move(100 + i % 500, 100 + i % 300);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    int64_t frames = 0;
    double cpu = cpuSeconds();
    auto begun = Clock::now(), until = begun + std::chrono::seconds(4);
    while (Clock::now() < until) {
      int32_t r = vt_capture_frame(buffer.data(), static_cast<int32_t>(buffer.size()), &w, &h);
      if (r == 1)
        ++frames;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    double wall = seconds(Clock::now() - begun);
    cpu = cpuSeconds() - cpu;
    done = true;
    mover.join();
    state.counters["fps"] = static_cast<double>(frames) / wall;
    state.counters["cpu_ms_per_frame"] = frames ? cpu * 1e3 / static_cast<double>(frames) : 0;
    state.counters["cores"] = cpu / wall;
  }
  vt_capture_stop();
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void sizes(benchmark::internal::Benchmark *b) {
  b->Args({1920, 1080})->Args({3840, 2160})->Args({5120, 2880});
}

} // namespace

BENCHMARK(BM_SampleHandling)->Apply(sizes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureFrameNew)->Apply(sizes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureFrameNothingNew)->Apply(sizes)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_WholePath)->Args({3840, 2160})->Args({5120, 2880})->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
