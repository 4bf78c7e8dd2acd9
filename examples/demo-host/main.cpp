// The demo host: loads libVtNative.so as a real host does (dlopen) and runs a
// remote-maintenance session on the headless desktop. The main thread runs
// the library's event loop; the session runs on a host thread.
//
// Usage: demo-host OUTPUT_FOLDER
// Writes OUTPUT_FOLDER/session.log (and the pictures of later steps).
#include <dlfcn.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

struct Library {
  void *handle = nullptr;
  void (*app_prepare)(void) = nullptr;
  void (*runloop_run)(void) = nullptr;
  void (*runloop_stop)(void) = nullptr;
  int32_t (*screen_count)(void) = nullptr;
  int32_t (*screen_geometry)(int32_t, double *, double *, double *, double *, int32_t *, int32_t *,
                             double *) = nullptr;

  template <class F> bool bind(F &fn, const char *name) {
    fn = reinterpret_cast<F>(dlsym(handle, name));
    if (!fn) std::fprintf(stderr, "demo-host: %s is missing\n", name);
    return fn != nullptr;
  }

  bool load(const char *path) {
    handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      std::fprintf(stderr, "demo-host: %s\n", dlerror());
      return false;
    }
    return bind(app_prepare, "vt_app_prepare") && bind(runloop_run, "vt_runloop_run") &&
           bind(runloop_stop, "vt_runloop_stop") && bind(screen_count, "vt_screen_count") &&
           bind(screen_geometry, "vt_screen_geometry");
  }
};

FILE *logFile = nullptr;

void say(const char *format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::printf("%s\n", line);
  if (logFile) std::fprintf(logFile, "%s\n", line);
}

void session(const Library &vt, const std::string &) {
  int32_t n = vt.screen_count();
  say("displays: %d", n);
  for (int32_t i = 0; i < n; ++i) {
    double x, y, w, h, scale;
    int32_t pw, ph;
    if (vt.screen_geometry(i, &x, &y, &w, &h, &pw, &ph, &scale) == 0)
      say("display %d: origin (%g, %g), %g x %g points, %d x %d pixels, scale %g", i, x, y, w, h, pw, ph, scale);
  }
}

} // namespace

int main(int argc, char **argv) {
  std::string out = argc > 1 ? argv[1] : ".";
  const char *path = std::getenv("VT_LIBRARY") ? std::getenv("VT_LIBRARY") : VT_LIBRARY_PATH;
  logFile = std::fopen((out + "/session.log").c_str(), "w");
  Library vt;
  if (!vt.load(path)) return 1;
  say("library: %s", path);
  vt.app_prepare();
  std::thread host([&] {
    session(vt, out);
    say("session over");
    vt.runloop_stop();
  });
  vt.runloop_run();
  host.join();
  if (logFile) std::fclose(logFile);
  return 0;
}
