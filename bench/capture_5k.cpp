// 5K capture end to end on the headless desktop (5120 x 2880 pixels: 2560 x
// 1440 points at scale 2), as a host runs it: a change on screen becomes
// damage, the compositor recomposes it, the stream renders its frame, the
// grabber stores it and the host copies it out with vt_capture_frame.
//
// CPU is process CPU time over wall time ("cores"); every figure comes with
// its ratio to one memcpy of a 5K frame sampled through the same run
// ("x_memcpy": CPU per frame in memcpys; the samples' own CPU left out). The library itself copies each
// frame twice (grabber, then vt_capture_frame), so 2 memcpys per frame is
// its floor; "desktop" runs leave the library out (a stream whose output
// only looks at the sample).
//
//   LabelChangeToHostFrame   a label's text changes; time until the host holds the frame
//   FullScreenRecolour       a full-screen window recoloured every frame
//   Sustained30fps           30 changes a second for 5 s: the pointer moving, a small
//                            window changing or the full-screen window recoloured;
//                            "fps" reaching the host (its frame interval over a
//                            memcpy: "interval_x_memcpy"); "held_frames": what desktop
//                            and library hold beyond the host's buffer, in frames
//                            (resident memory), steady (median) and at its peak;
//                            "session_frames": all the process holds beyond what it
//                            held before the desktop had a screen, host buffer included
//   RestartRun               capture restarted again and again at 2880 x 1800;
//                            resident memory after 10 restarts, at the end and at
//                            its peak, through the library or the desktop alone
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "VtNative.h"
#include "measure.h"
#include "capture/handles.h"
#include "drawing/framememory.h"
#include "os/capture.h"
#include "os/controls.h"
#include "os/window.h"
#include "vtos.h"

namespace {

using vt::bench::cpuSeconds;
using vt::bench::kFrameBytes;
using vt::bench::Yardstick;
using vt::bench::seconds;
using Clock = std::chrono::steady_clock;
using os::gfx::Color;
using os::gfx::Rect;

constexpr int64_t kWidth = 5120, kHeight = 2880;

int64_t residentBytes() {
  long pages = 0, resident = 0;
  if (FILE *f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<int64_t>(resident) * sysconf(_SC_PAGESIZE);
}

const int64_t kResidentAtStart = residentBytes(); // before any screen or window

void commit() { vtos_free(vtos_windows_json()); } // the display pass, at once on this (the main) thread

void configure(int64_t pointsWide, int64_t pointsHigh) {
  std::string config = R"({"screens": [{"displayID": 1, "bounds": [0, 0, )" + std::to_string(pointsWide) + ", " +
                       std::to_string(pointsHigh) + R"(], "scale": 2}]})";
  vtos_configure(config.c_str());
  vt_screen_refresh();
}

// A full-screen window with a label, and a small window over it.
struct Desk {
  std::shared_ptr<os::Window> full, small;
  std::shared_ptr<os::TextField> label;

  Desk() {
    full = os::Window::create({0, 0, 2560, 1440}, os::WindowStyle::Borderless, os::BackingStore::Buffered, false);
    full->setBackgroundColor(Color::sRGB(0.93, 0.94, 0.96, 1));
    label = os::TextField::labelWithString("Bereit für Verbindungen");
    label->setFrame({200, 200, 400, 20});
    full->contentView()->addSubview(label);
    full->orderFrontRegardless();
    small = os::Window::create({1200, 700, 160, 90}, os::WindowStyle::Borderless, os::BackingStore::Buffered, false);
    small->setBackgroundColor(Color::sRGB(0.2, 0.4, 0.8, 1));
    small->orderFrontRegardless();
    commit();
  }
  ~Desk() {
    full->close();
    small->close();
    commit();
  }
};

// The host's side: polls vt_capture_frame into its own buffer.
struct Host {
  std::vector<uint8_t> buffer = std::vector<uint8_t>(kFrameBytes, 0);
  int32_t width = 0, height = 0;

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

// Times `change` (on this thread) until the host holds the frame it led to.
template <class Change> void changeToHostFrame(benchmark::State &state, Change change) {
  configure(2560, 1440);
  Desk desk;
  Host host;
  int32_t w, h;
  if (vt_capture_start(0, 1, &w, &h) != 0 || !host.nextFrame()) return state.SkipWithError("capture did not start");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  while (host.poll() == 1) {
  }
  Yardstick yardstick;
  double cpu = cpuSeconds(), latency = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    // At most 30 frames a second: wait out the stream's interval first.
    auto waited = Clock::now() + std::chrono::milliseconds(34);
    yardstick.sample();
    std::this_thread::sleep_until(waited);
    auto t0 = Clock::now();
    change(desk, frames);
    commit();
    if (!host.nextFrame()) return state.SkipWithError("no frame");
    double s = seconds(Clock::now() - t0);
    latency += s;
    state.SetIterationTime(s);
    ++frames;
  }
  cpu = cpuSeconds() - cpu - yardstick.cpu();
  vt_capture_stop();
  double perFrame = cpu / static_cast<double>(frames);
  state.counters["latency_ms"] = latency / static_cast<double>(frames) * 1e3;
  state.counters["cpu_ms_per_frame"] = perFrame * 1e3;
  state.counters["memcpy_ms"] = yardstick.seconds() * 1e3;
  state.counters["x_memcpy"] = perFrame / yardstick.seconds();
}

void LabelChangeToHostFrame(benchmark::State &state) {
  changeToHostFrame(state, [](Desk &desk, int64_t i) {
    desk.label->setStringValue(i % 2 ? "Bereit für Verbindungen" : "Verbunden mit Technik");
  });
}

void FullScreenRecolour(benchmark::State &state) {
  changeToHostFrame(state, [](Desk &desk, int64_t i) {
    desk.full->setBackgroundColor(Color::sRGB(0.5 + 0.4 * static_cast<double>(i % 2), 0.6, 0.7, 1));
  });
}

// An output that only looks at each sample, so that the desktop's work is
// measured alone.
class Glance : public os::capture::StreamOutput {
public:
  std::atomic<int64_t> frames{0};
  void didOutputSampleBuffer(os::capture::Stream &, const os::capture::SampleBuffer &sample,
                             os::capture::OutputType) override {
    if (sample.imageBuffer()) ++frames;
  }
};

// Runs 30 changes a second for 5 s. Arguments: 0 pointer moves, 1 a small
// window changes colour, 2 the full-screen window does; 0 desktop and library
// with a polling host, 1 the desktop alone.
void Sustained30fps(benchmark::State &state) {
  int64_t change = state.range(0);
  bool desktopOnly = state.range(1) == 1;
  configure(2560, 1440);
  Desk desk;
  Host host;
  vtos_cursor_move(100, 100);
  Yardstick yardstick; // its two frames are the benchmark's, left out of the figures below
  yardstick.sample();
  int64_t before = residentBytes(), mappedBefore = headless::FrameMemory::mappedBytes();

  std::shared_ptr<os::capture::Stream> stream;
  auto glance = std::make_shared<Glance>();
  std::atomic<bool> done{false};
  std::atomic<int64_t> received{0};
  std::thread poller;
  if (desktopOnly) {
    auto display = headless::makeDisplay(1, os::displays::bounds(1), kWidth, kHeight);
    auto config = std::make_shared<os::capture::StreamConfiguration>();
    config->setShowsCursor(true);
    config->setQueueDepth(5);
    config->setMinimumFrameInterval({1, 30});
    stream = std::make_shared<os::capture::Stream>(
        std::make_shared<os::capture::ContentFilter>(display, std::vector<std::shared_ptr<os::capture::Window>>{}),
        config, nullptr);
    stream->addStreamOutput(glance, os::capture::OutputType::Screen, os::dispatch::Queue::serial("bench.glance"),
                            nullptr);
    stream->startCapture(nullptr);
  } else {
    int32_t w, h;
    if (vt_capture_start(0, 1, &w, &h) != 0 || !host.nextFrame()) return state.SkipWithError("capture did not start");
    poller = std::thread([&] {
      while (!done)
        if (host.poll() == 1)
          ++received;
        else
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  }
  auto changeOnce = [&](int i) {
    if (change == 0) {
      vtos_cursor_move(100 + (i * 7) % 900, 100 + (i * 3) % 500);
    } else {
      auto &window = change == 1 ? desk.small : desk.full;
      window->setBackgroundColor(Color::sRGB(0.2, 0.4 + 0.4 * (i % 2), 0.8, 1));
      commit();
    }
  };
  vt::bench::warmUp(changeOnce);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  std::vector<int64_t> held, session; // sampled once a frame after the first second
  for (auto _ : state) {
    int64_t frames0 = desktopOnly ? glance->frames.load() : received.load();
    double cpu = cpuSeconds(), sampled = yardstick.cpu();
    auto begun = Clock::now();
    int changes = 0;
    for (int i = 0; seconds(Clock::now() - begun) < 5; ++i, ++changes) {
      changeOnce(i);
      if (i >= 30) {
        int64_t rss = residentBytes();
        held.push_back(rss - before);
        session.push_back(rss - kResidentAtStart - static_cast<int64_t>(Yardstick::kBytes));
      }
      auto next = begun + std::chrono::microseconds(33333) * (i + 1);
      if (i % 5 == 0) { // late in the interval, once the frame has gone out
        std::this_thread::sleep_until(next - std::chrono::milliseconds(10));
        yardstick.sample();
      }
      std::this_thread::sleep_until(next);
    }
    double wall = seconds(Clock::now() - begun);
    cpu = cpuSeconds() - cpu - (yardstick.cpu() - sampled);
    int64_t frames = (desktopOnly ? glance->frames.load() : received.load()) - frames0;
    state.SetIterationTime(wall);
    state.counters["fps"] = static_cast<double>(frames) / wall;
    state.counters["changes_per_s"] = changes / wall; // what the main thread managed
    const double copy = yardstick.seconds();
    state.counters["memcpy_ms"] = copy * 1e3;
    state.counters["interval_x_memcpy"] = frames ? wall / static_cast<double>(frames) / copy : 0;
    state.counters["cores"] = cpu / wall;
    state.counters["cpu_ms_per_frame"] = frames ? cpu * 1e3 / static_cast<double>(frames) : 0;
    state.counters["x_memcpy"] = frames ? cpu / static_cast<double>(frames) / copy : 0;
  }
  auto report = [&](std::vector<int64_t> &samples, const std::string &name) {
    if (samples.empty()) return;
    auto frames = [](int64_t bytes) { return static_cast<double>(bytes) / static_cast<double>(kFrameBytes); };
    state.counters[name + "_peak_frames"] = frames(*std::max_element(samples.begin(), samples.end()));
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    state.counters[name + "_frames"] = frames(samples[samples.size() / 2]);
  };
  report(held, "held");
  report(session, "session");
  state.counters["desktop_mapped_frames"] =
      static_cast<double>(headless::FrameMemory::mappedBytes() - mappedBefore) / static_cast<double>(kFrameBytes);
  done = true;
  if (poller.joinable()) poller.join();
  if (stream) stream->stopCapture(nullptr);
  vt_capture_stop();
}

// Capture restarted as a host does on reconnects, at 2880 x 1800, each run
// delivering a few frames; resident memory at the start and at the end.
// Arguments: restarts; 0 through the library, 1 the desktop's streams alone.
void RestartRun(benchmark::State &state) {
  bool desktopOnly = state.range(1) == 1;
  configure(1440, 900);
  std::vector<uint8_t> buffer(size_t(2880) * 1800 * 4, 0);
  int32_t w, h;
  int64_t first = 0, last = 0, peak = 0;
  for (auto _ : state) {
    for (int64_t run = 0; run < state.range(0); ++run) {
      std::shared_ptr<os::capture::Stream> stream;
      auto glance = std::make_shared<Glance>();
      if (desktopOnly) {
        auto display = headless::makeDisplay(1, os::displays::bounds(1), 2880, 1800);
        auto config = std::make_shared<os::capture::StreamConfiguration>();
        config->setMinimumFrameInterval({1, 30});
        stream = std::make_shared<os::capture::Stream>(
            std::make_shared<os::capture::ContentFilter>(display, std::vector<std::shared_ptr<os::capture::Window>>{}),
            config, nullptr);
        stream->addStreamOutput(glance, os::capture::OutputType::Screen,
                                os::dispatch::Queue::serial("bench.glance"), nullptr);
        stream->startCapture(nullptr);
      } else if (vt_capture_start(0, 1, &w, &h) != 0) {
        return state.SkipWithError("capture did not start");
      }
      for (int i = 0; i < 3; ++i) {
        vtos_cursor_move(100 + 10 * i + run % 50, 100);
        auto deadline = Clock::now() + std::chrono::seconds(2);
        auto arrived = [&] {
          return desktopOnly ? glance->frames > i
                             : vt_capture_frame(buffer.data(), static_cast<int32_t>(buffer.size()), &w, &h) == 1;
        };
        while (!arrived() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (stream) stream->stopCapture(nullptr);
      // Now and then the queues go idle and their threads end, as between sessions.
      if (run % 10 == 9) std::this_thread::sleep_for(std::chrono::milliseconds(300));
      int64_t rss = residentBytes();
      if (run == 9) first = rss;
      last = rss;
      peak = std::max(peak, rss);
    }
  }
  vt_capture_stop();
  state.counters["rss_after_10_mb"] = static_cast<double>(first) / 1048576.0;
  state.counters["rss_end_mb"] = static_cast<double>(last) / 1048576.0;
  state.counters["rss_peak_mb"] = static_cast<double>(peak) / 1048576.0;
}

} // namespace

BENCHMARK(LabelChangeToHostFrame)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FullScreenRecolour)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Sustained30fps)
    ->ArgNames({"change", "desktopOnly"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(RestartRun)
    ->ArgNames({"restarts", "desktopOnly"})
    ->Args({300, 0})
    ->Args({300, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
