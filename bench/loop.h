// A benchmark program whose cases need the library's event loop: the loop
// runs on the main thread, as a host's does, and the cases on a worker.
#pragma once

#include <benchmark/benchmark.h>

#include <thread>

#include "VtNative.h"

namespace vt::bench {

inline int runWithLoop(int argc, char **argv, void (*prepare)() = nullptr) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (prepare) prepare();
  std::thread runner([] {
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    vt_runloop_stop();
  });
  vt_runloop_run();
  runner.join();
  return 0;
}

} // namespace vt::bench
