// The first appearance of a blank on a 5K screen (2560 x 1440 points at
// scale 2, 5120 x 2880 pixels), against a memcpy of as many bytes ("ratio").
//
//   FirstBlankAppearance  from vt_blank(1) until the local view shows the
//                         cover: its window made, left out of capture,
//                         ordered in, drawn (backdrop, glow, logo, notice),
//                         published and composed (the local view is
//                         composed as each scene comes, not polled)
//
// The benchmarks run on a thread of their own while the main thread runs the
// event loop, as a host's do.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "VtNative.h"
#include "loop.h"
#include "composition/compositor.h"
#include "measure.h"
#include "os/application.h"
#include "os/dispatch.h"
#include "vtos.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs `work` on the main thread and waits for it.
void onMain(std::function<void()> work) {
  auto done = std::make_shared<os::dispatch::Semaphore>(0);
  os::dispatch::Queue::main()->async([work = std::move(work), done] {
    work();
    done->signal();
  });
  done->wait(10.0);
}

// The local view's pixel near the top-left corner, composed up to date.
std::vector<uint8_t> corner() {
  auto image = headless::Compositor::shared().image(1, headless::ViewKind::Local);
  if (!image) return {};
  const uint8_t *at = image->pixels.data() + 4 * image->stride + 4 * 4;
  return {at, at + 4};
}

// Counts the scenes the desktop publishes that change what a screen shows,
// so that the local view is composed once for each and not polled: a poll
// would add its interval to the figure, and composing on every poll would
// compete with the drawing it waits for.
class Published {
public:
  Published() {
    // The observer may still run once it is removed: it holds the count.
    token_ = headless::Compositor::shared().addObserver([count = count_] {
      std::lock_guard lock(count->mutex);
      ++count->scenes;
      count->changed.notify_all();
    });
  }
  ~Published() { headless::Compositor::shared().removeObserver(token_); }

  // Until the corner is (or is no longer) `pixel`; false after 10 s.
  bool waitForCorner(const std::vector<uint8_t> &pixel, bool is) {
    auto deadline = Clock::now() + std::chrono::seconds(10);
    std::unique_lock lock(count_->mutex);
    for (;;) {
      uint64_t seen = count_->scenes;
      lock.unlock();
      bool done = (corner() == pixel) == is;
      lock.lock();
      if (done) return true;
      if (!count_->changed.wait_until(lock, deadline, [&] { return count_->scenes != seen; })) return false;
    }
  }

private:
  struct Count {
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t scenes = 0;
  };
  std::shared_ptr<Count> count_ = std::make_shared<Count>();
  int64_t token_ = 0;
};

void FirstBlankAppearance(benchmark::State &state) {
  vtos_configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 2560, 1440], "scale": 2}]})");
  onMain([] { os::Application::shared(); }); // the logo is the application's icon
  vtos_free(vtos_windows_json());
  const auto desktop = corner();
  Published published;
  bool lost = false;
  vt::bench::measure(
      state,
      [&](int64_t) {
        vt_blank(0);
        if (!published.waitForCorner(desktop, true)) lost = true;
      },
      [&](int64_t) {
        vt_blank(1);
        if (!published.waitForCorner(desktop, false)) lost = true;
      });
  vt_blank(0);
  published.waitForCorner(desktop, true);
  if (lost) state.SkipWithError("the cover did not come or go");
}

} // namespace

BENCHMARK(FirstBlankAppearance)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

int main(int argc, char **argv) { return vt::bench::runWithLoop(argc, argv); }
