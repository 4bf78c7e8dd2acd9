// Injected events reaching the desktop, without and with the input lock, as
// a ratio to posting alone measured in the same iterations; and, while they
// flow, how late the main queue's work and a main-thread timer run.
//
// The main thread runs the library's event loop; the benchmarks run on a
// thread of their own, as a host's input thread would.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "VtNative.h"
#include "loop.h"
#include "os/dispatch.h"
#include "os/runloop.h"
#include "vtos.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void onMainAndWait(std::function<void()> work) {
  auto done = std::make_shared<os::dispatch::Semaphore>(0);
  os::dispatch::Queue::main()->async([done, work = std::move(work)] {
    work();
    done->signal();
  });
  done->wait(10);
}

// Lateness of main-thread work while events flow: main-queue work posted
// every 2 ms from another thread, and a repeating 5 ms timer.
class Punctuality {
public:
  void start() {
    onMainAndWait([this] {
      timer_ = os::Timer::scheduled(0.005, true, [this](os::Timer &) {
        auto now = Clock::now();
        if (lastFire_ != Clock::time_point{}) timerLate_ = std::max(timerLate_.load(), seconds(now - lastFire_) - 0.005);
        lastFire_ = now;
      });
    });
    poster_ = std::thread([this] {
      while (!stop_) {
        auto posted = Clock::now();
        os::dispatch::Queue::main()->async([this, posted] {
          workLate_ = std::max(workLate_.load(), seconds(Clock::now() - posted));
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  void stop() {
    stop_ = true;
    poster_.join();
    onMainAndWait([this] { timer_->invalidate(); });
  }
  double workLate() const { return workLate_; }
  double timerLate() const { return timerLate_; }

private:
  std::shared_ptr<os::Timer> timer_;
  Clock::time_point lastFire_; // main thread
  std::thread poster_;
  std::atomic<bool> stop_{false};
  std::atomic<double> workLate_{0}, timerLate_{0};
};

constexpr int kBatch = 4000;

// Each iteration posts a batch of pointer moves and waits until the desktop
// has them all. "posted_per_s" times the posting calls alone, "delivered_per_s"
// until the last event was delivered; "x_posting" is their ratio.
void InjectedEvents(benchmark::State &state) {
  bool lock = state.range(0) != 0;
  vt_input_lock(lock);
  onMainAndWait([] {});
  vtos_wait_events(5);
  Punctuality punctuality;
  punctuality.start();
  double posting = 0, total = 0;
  int64_t events = 0;
  int32_t x = 0;
  for (auto _ : state) {
    auto begin = Clock::now();
    for (int i = 0; i < kBatch; ++i) vt_input_mouse(100 + (x++ % 1000), 200, 0, 0, 0);
    auto posted = Clock::now();
    if (vtos_wait_events(30) != 0) state.SkipWithError("events still in flight after 30 s");
    auto end = Clock::now();
    posting += seconds(posted - begin);
    total += seconds(end - begin);
    events += kBatch;
    state.SetIterationTime(seconds(end - begin));
  }
  punctuality.stop();
  vt_input_lock(0);
  onMainAndWait([] {});
  state.SetItemsProcessed(events);
  state.counters["posted_per_s"] = events / posting;
  state.counters["delivered_per_s"] = events / total;
  state.counters["x_posting"] = (events / total) / (events / posting);
  state.counters["work_late_ms_max"] = punctuality.workLate() * 1000;
  state.counters["timer_late_ms_max"] = punctuality.timerLate() * 1000;
}
BENCHMARK(InjectedEvents)->ArgName("lock")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
  return vt::bench::runWithLoop(argc, argv, [] {
    vtos_configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 1440, 900], "scale": 1}]})");
  });
}
