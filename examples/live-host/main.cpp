// A host served live: it loads the library as a host does (unless told
// --view-only), lays out the desktop, puts a window of another application
// on it and runs the main loop until its standard input closes, so that a
// test in another process (or a person with a browser) drives and watches
// it over HTTP.
//
// Usage: live-host [--view-only] [--config JSON] [--serve HOST:PORT] [--port-file FILE]
//                  [--move-pointer SECONDS [--trail]]
// Without --serve the desktop serves as VT_HEADLESS_SERVE says at start-up.
// Prints "window N" (the other application's window) once it is up.
// --move-pointer moves the local pointer 30 times a second for SECONDS, as
// a person would, once the first line of input arrives; then prints "moved".
// --trail also puts a small window of another application where the pointer
// goes at each move, so that each frame changes some pixels.
// Input lines that act as the host, each answered with a line:
//   open     opens a file as the host would: "open: ok" or "open: " and the
//            error (whether its descriptors are all taken)
//   blank    vt_blank(1): "blank: ok"
//   capture  vt_capture_start of the first display: "capture: " and its result
//   end      stops the main loop (the session ends; the server stays until
//            the input closes): "end: ok"
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "os/application.h"
#include "os/dispatch.h"
#include "vtos.h"

namespace {

void *library = nullptr; // libVtNative, unless view-only

int usage() {
  std::fprintf(stderr, "usage: live-host [--view-only] [--config JSON] [--serve HOST:PORT] [--port-file FILE]\n");
  return 2;
}

void stopLoop() {
  auto app = os::Application::existing();
  if (!app) return;
  app->stop(nullptr);
  // The loop ends once it takes its next event.
  auto event = os::Event::otherEvent(os::EventType::ApplicationDefined, {0, 0}, 0, 0, 0, nullptr, 0, 0, 0);
  if (event) app->postEvent(event, true);
}

} // namespace

int main(int argc, char **argv) {
  bool viewOnly = false;
  std::string config = R"({"screens": [{"displayID": 1, "bounds": [0, 0, 1440, 900], "scale": 2}]})";
  std::string serve, portFile;
  double moveSeconds = 0;
  bool trail = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--view-only") viewOnly = true;
    else if (a == "--config" && i + 1 < argc) config = argv[++i];
    else if (a == "--serve" && i + 1 < argc) serve = argv[++i];
    else if (a == "--port-file" && i + 1 < argc) portFile = argv[++i];
    else if (a == "--move-pointer" && i + 1 < argc) moveSeconds = std::atof(argv[++i]);
    else if (a == "--trail") trail = true;
    else return usage();
  }
  if (!viewOnly) {
    const char *path = std::getenv("VT_LIBRARY");
    if (!(library = dlopen(path ? path : VT_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL))) {
      std::fprintf(stderr, "live-host: %s\n", dlerror());
      return 1;
    }
  }
  if (vtos_configure(config.c_str()) != 0) return 1;
  auto app = os::Application::shared();
  if (!serve.empty()) {
    int port = vtos_serve(serve.c_str());
    if (port < 0) return 1;
    if (!portFile.empty()) {
      std::string part = portFile + ".part";
      FILE *f = std::fopen(part.c_str(), "w");
      if (!f || std::fprintf(f, "%d\n", port) < 0 || std::fclose(f) != 0 || std::rename(part.c_str(), portFile.c_str()))
        return 1;
    }
  }
  // The window is placed on the main thread once the loop runs.
  os::dispatch::Queue::main()->async([] {
    std::printf("window %d\n", vtos_place_window(100, 100, 400, 300, 0));
    std::fflush(stdout);
  });
  std::thread watcher([moveSeconds, trail] {
    char line[256];
    // The next line that is not a command, answering those that are.
    auto nextLine = [&] {
      while (std::fgets(line, sizeof line, stdin)) {
        std::string command(line, std::strcspn(line, "\n")), answer;
        if (command == "open") {
          int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
          answer = fd >= 0 ? "ok" : std::strerror(errno);
          if (fd >= 0) close(fd);
        } else if (command == "blank" && library) {
          reinterpret_cast<void (*)(int32_t)>(dlsym(library, "vt_blank"))(1);
          answer = "ok";
        } else if (command == "capture" && library) {
          int32_t w = 0, h = 0;
          answer = std::to_string(reinterpret_cast<int32_t (*)(int32_t, int32_t, int32_t *, int32_t *)>(
              dlsym(library, "vt_capture_start"))(0, 0, &w, &h));
        } else if (command == "end") {
          os::dispatch::Queue::main()->async(stopLoop);
          answer = "ok";
        } else {
          return true;
        }
        std::printf("%s: %s\n", command.c_str(), answer.c_str());
        std::fflush(stdout);
      }
      return false;
    };
    bool got = nextLine();
    if (got && moveSeconds > 0) {
      auto start = std::chrono::steady_clock::now(), next = start;
      for (int i = 0; std::chrono::steady_clock::now() - start < std::chrono::duration<double>(moveSeconds); ++i) {
        double x = 200 + (i * 7) % 1000, y = 150 + (i * 3) % 600;
        vtos_mouse(x, y, 0, 0);
        if (trail) vtos_place_window(x, y, 24, 24, 0);
        next += std::chrono::microseconds(33333);
        std::this_thread::sleep_until(next);
      }
      std::printf("moved\n");
      std::fflush(stdout);
    }
    while (got) got = nextLine();
    os::dispatch::Queue::main()->async(stopLoop);
  });
  app->run();
  watcher.join();
  return 0;
}
