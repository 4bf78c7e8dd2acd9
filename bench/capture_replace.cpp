// A host that replaces its capture again and again, as fast as it can: what
// the process holds meanwhile and after vt_capture_stop. Prints, per run, the
// peak and final live streams (as the desktop reports them), threads and
// resident memory, on a 640 x 400 screen at scale 2 (1280 x 800 pixels).
//
//   replace+picture  one thread replaces the capture for 3 s while another
//                    switches the desktop picture every 5 ms (every frame is
//                    new); threads over the start ("+N") and how soon after
//                    the stop they are back to it
//   replace          the same without the picture changes
//   stopSilent x40   40 replacements 40 ms apart while no stop answers
//
// Memory figures depend on what else runs on the machine; compare runs made
// one after the other.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "VtNative.h"
#include "vtos.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

int64_t residentMB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6) / 1024;
  return -1;
}

int64_t threads() {
  int64_t n = 0;
  for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

int64_t streams() {
  char *text = vtos_state_json();
  auto state = nlohmann::json::parse(text ? text : "{}", nullptr, false);
  vtos_free(text);
  return state.is_object() && state.contains("streams") ? static_cast<int64_t>(state["streams"].size()) : -1;
}

struct Peak {
  int64_t streams = 0, threads = 0, residentMB = 0;
  void take() {
    streams = std::max(streams, ::streams());
    threads = std::max(threads, ::threads());
    residentMB = std::max(residentMB, ::residentMB());
  }
};

int64_t threadsAtStart = 0;

void report(const char *name, int64_t replacements, const Peak &peak) {
  std::printf("%-16s replacements %6lld  peak: streams %5lld threads %5lld (+%lld) rss %6lld MB", name,
              static_cast<long long>(replacements), static_cast<long long>(peak.streams),
              static_cast<long long>(peak.threads), static_cast<long long>(peak.threads - threadsAtStart),
              static_cast<long long>(peak.residentMB));
  vt_capture_stop();
  auto stopped = Clock::now();
  std::printf("  after stop: streams %5lld threads %5lld rss %6lld MB", static_cast<long long>(streams()),
              static_cast<long long>(threads()), static_cast<long long>(residentMB()));
  // How long the threads take to be back to what the process had at the start.
  while (threads() > threadsAtStart && Clock::now() - stopped < 4s) std::this_thread::sleep_for(5ms);
  if (threads() <= threadsAtStart)
    std::printf("  threads back in %4lld ms",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopped)
                                           .count()));
  else
    std::printf("  threads not back in 4 s");
  std::this_thread::sleep_for(4s); // past every stop's 3 s wait
  std::printf("  4 s later: streams %5lld threads %5lld rss %6lld MB\n", static_cast<long long>(streams()),
              static_cast<long long>(threads()), static_cast<long long>(residentMB()));
  std::fflush(stdout);
}

void replaceFor(const char *name, bool pictures, const std::string &a, const std::string &b) {
  std::atomic<bool> done{false};
  std::thread painter([&] {
    for (int i = 0; pictures && !done; ++i) {
      std::string json = R"({"screens": [{"displayID": 1, "bounds": [0, 0, 640, 400], "scale": 2, "desktopPicture": ")" +
                         (i % 2 ? a : b) + "\"}]}";
      vtos_configure(json.c_str());
      std::this_thread::sleep_for(5ms);
    }
  });
  Peak peak;
  int64_t n = 0;
  auto end = Clock::now() + 3s;
  while (Clock::now() < end) {
    int32_t w, h;
    vt_capture_start(0, 0, &w, &h);
    if (++n % 20 == 0) peak.take();
  }
  peak.take();
  done = true;
  painter.join();
  report(name, n, peak);
}

} // namespace

int main() {
  auto dir = std::filesystem::temp_directory_path() / ("vt-bench-replace-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto svg = [&](const char *name, const char *colour) {
    auto path = (dir / name).string();
    std::ofstream(path) << "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='40'><rect width='64' "
                           "height='40' fill='"
                        << colour << "'/></svg>";
    return path;
  };
  std::string a = svg("a.svg", "#c03020"), b = svg("b.svg", "#2040c0");
  vtos_configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 640, 400], "scale": 2}]})");
  // The threads a capture needs besides its stream (the queues' workers)
  // are there once one capture has run.
  {
    int32_t w, h;
    vt_capture_start(0, 0, &w, &h);
    std::this_thread::sleep_for(200ms);
    vt_capture_stop();
    while (streams() > 0) std::this_thread::sleep_for(5ms);
  }
  threadsAtStart = threads();
  std::printf("at the start: streams %lld threads %lld rss %lld MB\n", static_cast<long long>(streams()),
              static_cast<long long>(threadsAtStart), static_cast<long long>(residentMB()));

  replaceFor("replace+picture", true, a, b);
  replaceFor("replace", false, a, b);

  vtos_fault("stream.stopSilent", 1, 0);
  Peak peak;
  for (int i = 0; i < 40; ++i) {
    int32_t w, h;
    vt_capture_start(0, 0, &w, &h);
    std::this_thread::sleep_for(40ms);
    peak.take();
  }
  report("stopSilent x40", 40, peak);
  vtos_fault("stream.stopSilent", 0, 0);

  std::filesystem::remove_all(dir);
  return 0;
}
