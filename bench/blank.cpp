// The first draw of a blanking window on a 5K screen (2560 x 1440 points at
// scale 2, 5120 x 2880 pixels), against a memcpy of as many bytes ("ratio").
//
//   FirstBlankDraw  a blank: the window made, then its first display pass
//                   (backdrop, glow, logo, notice into the window's bitmap,
//                   published to the compositor)
#include <benchmark/benchmark.h>

#include "measure.h"
#include "os/application.h"
#include "privacy/BlankOverlay.h"
#include "vtos.h"

namespace {

void FirstBlankDraw(benchmark::State &state) {
  vtos_configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 2560, 1440], "scale": 2}]})");
  os::Application::shared(); // the logo is the application's icon
  auto &overlay = vt::BlankOverlay::shared();
  // The display pass: on this, the main thread, the control API runs it at once.
  auto displayPass = [] { vtos_free(vtos_windows_json()); };
  vt::bench::measure(
      state,
      [&](int64_t) {
        overlay.set(false);
        displayPass();
        overlay.set(true);
      },
      [&](int64_t) { displayPass(); });
  overlay.set(false);
  displayPass();
}

} // namespace

BENCHMARK(FirstBlankDraw)->Unit(benchmark::kMillisecond)->UseManualTime();

BENCHMARK_MAIN();
