// A flood of injected events: one or four host threads call the injector as
// fast as they can for 20 s (taking turns under a lock of their own, as the
// injector's contract asks), while the person at the machine clicks a window
// ten times a second. Reports resident memory over the flood against its
// start ("rss_growth", 1.0 is flat), every local click's delay against the
// same clicks without a flood in the same run ("click_ms_max",
// "idle_click_ms_max", "x_idle"), the clicks that did not arrive
// ("clicks_lost") and what the desktop delivered ("delivered_per_s").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "VtNative.h"
#include "loop.h"
#include "measure.h"
#include "vtos.h"

namespace {

using Clock = std::chrono::steady_clock;
using vt::bench::seconds;

double residentMegabytes() {
  long pages = 0, resident = 0;
  if (FILE *f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * 4096 / (1 << 20);
}

int64_t deliveredTotal() {
  char *text = vtos_state_json();
  if (!text) return 0;
  auto state = nlohmann::json::parse(text);
  vtos_free(text);
  return state["deliveredTotal"].get<int64_t>();
}

// A local click in the window, timed until both its events were delivered.
double clickMs() {
  auto begin = Clock::now();
  vtos_click(150, 150);
  return seconds(Clock::now() - begin) * 1000;
}

// Host threads that take turns calling the injector, unpaced: pointer moves
// below the window, and every eighth call a key down or up.
class Injectors {
public:
  explicit Injectors(int threads) {
    for (int t = 0; t < threads; ++t)
      threads_.emplace_back([this, t] {
        for (int i = 0; !stop_; ++i) {
          std::lock_guard lock(turn_);
          if (i % 8 == 7)
            vt_input_key(VT_KEY_H, i % 16 == 7, 0);
          else
            vt_input_mouse(400 + (i * 7 + t * 100) % 800, 700, 0, 0, 0);
        }
      });
  }
  ~Injectors() {
    stop_ = true;
    for (auto &t : threads_) t.join();
  }

private:
  std::mutex turn_;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

void EventFlood(benchmark::State &state) {
  const int threads = static_cast<int>(state.range(0));
  constexpr double kFloodSeconds = 20;
  int32_t window = vtos_place_window(100, 100, 200, 200, 0);
  if (window < 0) {
    state.SkipWithError("no window for the local clicks");
    return;
  }
  for (auto _ : state) {
    int32_t clicksBefore = vtos_window_clicks(window);
    double idleMax = 0;
    for (int i = 0; i < 20; ++i) idleMax = std::max(idleMax, clickMs());

    std::vector<double> delays;
    double rssStart = 0, rssMax = 0;
    int64_t deliveredStart = 0, deliveredEnd = 0;
    {
      Injectors flood(threads);
      std::this_thread::sleep_for(std::chrono::seconds(1)); // the queue fills first
      rssStart = rssMax = residentMegabytes();
      deliveredStart = deliveredTotal();
      auto begin = Clock::now();
      while (Clock::now() - begin < std::chrono::duration<double>(kFloodSeconds)) {
        auto next = Clock::now() + std::chrono::milliseconds(100);
        delays.push_back(clickMs());
        rssMax = std::max(rssMax, residentMegabytes());
        std::this_thread::sleep_until(next);
      }
      deliveredEnd = deliveredTotal();
      state.SetIterationTime(seconds(Clock::now() - begin));
    }
    vtos_wait_events(30);
    int32_t arrived = vtos_window_clicks(window) - clicksBefore - 20;
    std::sort(delays.begin(), delays.end());
    state.counters["clicks"] = static_cast<double>(delays.size());
    state.counters["clicks_lost"] = static_cast<double>(delays.size()) - arrived;
    state.counters["click_ms_max"] = delays.back();
    state.counters["click_ms_median"] = delays[delays.size() / 2];
    state.counters["idle_click_ms_max"] = idleMax;
    state.counters["x_idle"] = delays.back() / idleMax;
    state.counters["rss_start_mb"] = rssStart;
    state.counters["rss_max_mb"] = rssMax;
    state.counters["rss_growth"] = rssMax / rssStart;
    state.counters["delivered_per_s"] = static_cast<double>(deliveredEnd - deliveredStart) / kFloodSeconds;
  }
}
BENCHMARK(EventFlood)->ArgName("threads")->Arg(1)->Arg(4)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv) {
  return vt::bench::runWithLoop(argc, argv, [] {
    vtos_configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 1440, 900], "scale": 1}]})");
  });
}
