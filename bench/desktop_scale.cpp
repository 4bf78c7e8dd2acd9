// How the desktop's own work scales on a 5K screen (5120 x 2880 pixels: 2560
// x 1440 points at scale 2), every figure with its ratio to a memcpy of one
// 5K frame measured in the same run.
//
//   FullScreenChange/host:0  a full-screen window recoloured: its redraw, the
//                            display pass (tiles) and the local view's
//                            composition, on this thread ("ratio")
//   FullScreenChange/host:1  the same 30 times a second for 3 s while the host
//                            copies frames out through the library: process
//                            CPU per frame the host got ("x_memcpy")
//   WindowCount/N            N small windows, one of them recoloured: the
//                            display pass ("pass_ms") and the composition
//                            ("compose_ms"), each also over a memcpy
//   WindowCountToHost/N      the same, until the host holds the frame
//                            ("latency_ms")
//   TranslucentComposition   a full-screen opaque window and a full-screen
//                            translucent one, each on a screen of its own,
//                            composed in full in the same iteration
//                            ("translucent_over_opaque")
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "VtNative.h"
#include "composition/compositor.h"
#include "measure.h"
#include "os/window.h"
#include "vtos.h"
#include "windowserver/windowserver.h"

namespace {

using vt::bench::cpuSeconds;
using vt::bench::kFrameBytes;
using vt::bench::Yardstick;
using vt::bench::seconds;
using vt::bench::measure;
using Clock = std::chrono::steady_clock;
using os::gfx::Color;
using os::gfx::Rect;

constexpr int64_t kWidth = 5120, kHeight = 2880;

void configure() {
  vtos_configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 2560, 1440], "scale": 2}]})");
  vt_screen_refresh();
}

// The display pass, on this (the desktop's main) thread.
void displayPass() { headless::WindowServer::shared().commit(); }

std::shared_ptr<const headless::ScreenImage> compose(os::displays::DisplayID screen) {
  auto image = headless::Compositor::shared().image(screen, headless::ViewKind::Local);
  benchmark::DoNotOptimize(image->pixels.data());
  return image;
}

std::shared_ptr<os::Window> colourWindow(Rect frame, Color color, bool opaque = true) {
  auto w = os::Window::create(frame, os::WindowStyle::Borderless, os::BackingStore::Buffered, false);
  w->setOpaque(opaque);
  w->setBackgroundColor(color);
  w->setHasShadow(false);
  w->orderFrontRegardless();
  return w;
}

Color shade(int64_t i) { return Color::sRGB(0.3 + 0.4 * static_cast<double>(i % 2), 0.6, 0.7, 1); }

void closeAll(std::vector<std::shared_ptr<os::Window>> &windows) {
  for (auto &w : windows) w->close();
  windows.clear();
  displayPass();
}

// The host's side: vt_capture_frame into its own buffer.
struct Host {
  std::vector<uint8_t> buffer = std::vector<uint8_t>(kFrameBytes, 0);
  int32_t width = 0, height = 0;

  bool start() {
    int32_t w, h;
    if (vt_capture_start(0, 1, &w, &h) != 0 || !nextFrame()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    while (poll() == 1) {
    }
    return true;
  }
  int32_t poll() { return vt_capture_frame(buffer.data(), static_cast<int32_t>(buffer.size()), &width, &height); }
  // Polls until a new frame is copied out; false after 5 s without one.
  bool nextFrame() {
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (poll() != 1)
      if (Clock::now() > deadline) return false;
      else std::this_thread::sleep_for(std::chrono::microseconds(200));
    return true;
  }
};

void FullScreenChange(benchmark::State &state) {
  configure();
  std::vector<std::shared_ptr<os::Window>> windows{colourWindow({0, 0, 2560, 1440}, shade(0))};
  displayPass();
  compose(1);
  if (state.range(0) == 0) {
    measure(
        state, [](int64_t) {},
        [&](int64_t i) {
          windows[0]->setBackgroundColor(shade(i + 1));
          displayPass();
          compose(1);
        });
    closeAll(windows);
    return;
  }
  Host host;
  if (!host.start()) return state.SkipWithError("capture did not start");
  std::atomic<bool> done{false};
  std::atomic<int64_t> received{0};
  std::thread poller([&] {
    while (!done)
      if (host.poll() == 1)
        ++received;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  vt::bench::warmUp([&](int i) {
    windows[0]->setBackgroundColor(shade(i + 1));
    displayPass();
  });
  Yardstick yardstick;
  for (auto _ : state) {
    int64_t frames0 = received;
    double cpu = cpuSeconds(), sampled = yardstick.cpu();
    auto begun = Clock::now();
    for (int i = 0; seconds(Clock::now() - begun) < 3; ++i) {
      windows[0]->setBackgroundColor(shade(i + 1));
      displayPass();
      auto next = begun + std::chrono::microseconds(33333) * (i + 1);
      if (i % 5 == 0) { // late in the interval, once the frame has gone out
        std::this_thread::sleep_until(next - std::chrono::milliseconds(10));
        yardstick.sample();
      }
      std::this_thread::sleep_until(next);
    }
    double wall = seconds(Clock::now() - begun);
    cpu = cpuSeconds() - cpu - (yardstick.cpu() - sampled);
    int64_t frames = received - frames0;
    state.SetIterationTime(wall);
    double copy = yardstick.seconds();
    state.counters["fps"] = static_cast<double>(frames) / wall;
    state.counters["cpu_ms_per_frame"] = frames ? cpu * 1e3 / static_cast<double>(frames) : 0;
    state.counters["memcpy_ms"] = copy * 1e3;
    state.counters["x_memcpy"] = frames ? cpu / static_cast<double>(frames) / copy : 0;
  }
  done = true;
  poller.join();
  vt_capture_stop();
  closeAll(windows);
}

// N windows of 36 x 26 points on a grid of 40 x 30 (64 columns, 48 rows:
// room for 3,072), none covering another.
std::vector<std::shared_ptr<os::Window>> grid(int64_t n) {
  std::vector<std::shared_ptr<os::Window>> windows;
  for (int64_t i = 0; i < n; ++i)
    windows.push_back(colourWindow({40.0 * double(i % 64) + 2, 30.0 * double(i / 64) + 2, 36, 26}, shade(i)));
  displayPass();
  compose(1);
  return windows;
}

void WindowCount(benchmark::State &state) {
  configure();
  auto windows = grid(state.range(0));
  auto &changing = windows[windows.size() / 2];
  double passSeconds = 0, composeSeconds = 0;
  int64_t count = 0;
  measure(
      state, [](int64_t) {},
      [&](int64_t i) {
        changing->setBackgroundColor(shade(i + 1));
        auto t0 = Clock::now();
        displayPass();
        auto t1 = Clock::now();
        compose(1);
        passSeconds += seconds(t1 - t0);
        composeSeconds += seconds(Clock::now() - t1);
        ++count;
      });
  if (count) {
    double copy = state.counters["memcpy_ms"] / 1e3;
    state.counters["pass_ms"] = passSeconds / double(count) * 1e3;
    state.counters["compose_ms"] = composeSeconds / double(count) * 1e3;
    state.counters["pass_ratio"] = passSeconds / double(count) / copy;
    state.counters["compose_ratio"] = composeSeconds / double(count) / copy;
  }
  closeAll(windows);
}

void WindowCountToHost(benchmark::State &state) {
  configure();
  auto windows = grid(state.range(0));
  auto &changing = windows[windows.size() / 2];
  Host host;
  if (!host.start()) return state.SkipWithError("capture did not start");
  Yardstick yardstick;
  double latency = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    // At most 30 frames a second: wait out the stream's interval first.
    auto waited = Clock::now() + std::chrono::milliseconds(34);
    yardstick.sample();
    std::this_thread::sleep_until(waited);
    auto t0 = Clock::now();
    changing->setBackgroundColor(shade(frames + 1));
    displayPass();
    if (!host.nextFrame()) return state.SkipWithError("no frame");
    double s = seconds(Clock::now() - t0);
    latency += s;
    state.SetIterationTime(s);
    ++frames;
  }
  vt_capture_stop();
  double copy = yardstick.seconds();
  state.counters["latency_ms"] = latency / static_cast<double>(frames) * 1e3;
  state.counters["memcpy_ms"] = copy * 1e3;
  state.counters["x_memcpy"] = latency / static_cast<double>(frames) / copy;
  closeAll(windows);
}

void TranslucentComposition(benchmark::State &state) {
  vtos_configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 2560, 1440], "scale": 2},
                                 {"displayID": 2, "bounds": [2560, 0, 2560, 1440], "scale": 2}]})");
  std::vector<std::shared_ptr<os::Window>> windows{
      colourWindow({0, 0, 2560, 1440}, Color::sRGB(0.2, 0.5, 0.7, 1)),
      colourWindow({2560, 0, 2560, 1440}, Color::sRGB(0.2, 0.5, 0.7, 0.6), false)};
  displayPass();
  compose(1);
  compose(2);
  double opaqueSeconds = 0, translucentSeconds = 0;
  int64_t count = 0;
  measure(
      state, [](int64_t) { headless::Compositor::shared().invalidate(); },
      [&](int64_t) {
        auto t0 = Clock::now();
        compose(1);
        auto t1 = Clock::now();
        compose(2);
        opaqueSeconds += seconds(t1 - t0);
        translucentSeconds += seconds(Clock::now() - t1);
        ++count;
      });
  if (count) {
    double copy = state.counters["memcpy_ms"] / 1e3;
    state.counters["opaque_ms"] = opaqueSeconds / double(count) * 1e3;
    state.counters["translucent_ms"] = translucentSeconds / double(count) * 1e3;
    state.counters["opaque_ratio"] = opaqueSeconds / double(count) / copy;
    state.counters["translucent_ratio"] = translucentSeconds / double(count) / copy;
    state.counters["translucent_over_opaque"] = translucentSeconds / opaqueSeconds;
  }
  closeAll(windows);
}

} // namespace

BENCHMARK(FullScreenChange)->ArgName("host")->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FullScreenChange)->ArgName("host")->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(WindowCount)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(WindowCountToHost)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(2000)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(TranslucentComposition)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
