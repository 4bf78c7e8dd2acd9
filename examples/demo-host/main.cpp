// The demo host: loads libVtNative.so as a real host does (dlopen) and runs a
// remote-maintenance session on the headless desktop. The main thread runs
// the library's event loop; the session runs on a host thread.
//
// Usage: demo-host OUTPUT_FOLDER
// Writes OUTPUT_FOLDER/session.log, local-N.png (what the person at the
// machine sees on display N), capture-N.png (the frame the technician gets)
// and the pictures of later steps. Without VT_HEADLESS_CONFIG the desktop is
// set up with two displays and two windows of other applications.
#include <dlfcn.h>
#include <png.h>

#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "vtos.h"

namespace {

struct Library {
  void *handle = nullptr;
  void (*app_prepare)(void) = nullptr;
  void (*runloop_run)(void) = nullptr;
  void (*runloop_stop)(void) = nullptr;
  int32_t (*screen_count)(void) = nullptr;
  int32_t (*screen_geometry)(int32_t, double *, double *, double *, double *, int32_t *, int32_t *,
                             double *) = nullptr;
  int32_t (*capture_start)(int32_t, int32_t, int32_t *, int32_t *) = nullptr;
  int32_t (*capture_frame)(uint8_t *, int32_t, int32_t *, int32_t *) = nullptr;
  void (*capture_stop)(void) = nullptr;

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
           bind(screen_geometry, "vt_screen_geometry") && bind(capture_start, "vt_capture_start") &&
           bind(capture_frame, "vt_capture_frame") && bind(capture_stop, "vt_capture_stop");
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

// Writes tightly packed BGRA rows as an RGBA PNG.
bool writePng(const std::string &path, const std::vector<uint8_t> &bgra, int32_t w, int32_t h) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info && !setjmp(png_jmpbuf(png));
  if (ok) {
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);
    for (int32_t y = 0; y < h; ++y) png_write_row(png, bgra.data() + static_cast<size_t>(y) * w * 4);
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  return ok;
}

// Captures display `index` with the pointer and writes its first frame.
void captureDisplay(const Library &vt, int32_t index, const std::string &out) {
  int32_t w = 0, h = 0;
  int32_t started = vt.capture_start(index, 1, &w, &h);
  if (started != 0) {
    say("capture %d: start failed (%d)", index, started);
    return;
  }
  std::vector<uint8_t> frame(static_cast<size_t>(w) * h * 4);
  int32_t result = -2;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    result = vt.capture_frame(frame.data(), static_cast<int32_t>(frame.size()), &w, &h);
    if (result == 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  vt.capture_stop();
  if (result != 1) {
    say("capture %d: no frame (%d)", index, result);
    return;
  }
  std::string path = out + "/capture-" + std::to_string(index) + ".png";
  say("capture %d: %d x %d frame %s", index, w, h, writePng(path, frame, w, h) ? ("in " + path).c_str() : "not written");
}

// The desktop the session runs on: a 2x main display with a second one to its
// right, a few windows of other applications, the pointer over one of them.
void setUpDesktop() {
  if (!std::getenv("VT_HEADLESS_CONFIG"))
    vtos_configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 1440, 900], "scale": 2},
                                   {"displayID": 2, "bounds": [1440, 0, 1280, 800], "scale": 1}]})");
  vtos_place_window(160, 120, 760, 480, 0);
  vtos_place_window(620, 380, 520, 360, 0);
  vtos_place_window(1640, 160, 800, 500, 0);
  vtos_cursor_move(700, 420);
}

// What the person at the machine sees on each display.
void writeLocalViews(int32_t displays, const std::string &out) {
  for (int32_t i = 0; i < displays; ++i) {
    std::string path = out + "/local-" + std::to_string(i) + ".png";
    say("local view %d: %s", i, vtos_write_png(i, 0, path.c_str()) == 0 ? path.c_str() : "not written");
  }
}

void session(const Library &vt, const std::string &out) {
  int32_t n = vt.screen_count();
  say("displays: %d", n);
  for (int32_t i = 0; i < n; ++i) {
    double x, y, w, h, scale;
    int32_t pw, ph;
    if (vt.screen_geometry(i, &x, &y, &w, &h, &pw, &ph, &scale) == 0)
      say("display %d: origin (%g, %g), %g x %g points, %d x %d pixels, scale %g", i, x, y, w, h, pw, ph, scale);
  }
  writeLocalViews(n, out);
  for (int32_t i = 0; i < n; ++i) captureDisplay(vt, i, out);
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
  setUpDesktop();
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
