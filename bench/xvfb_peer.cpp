// This desktop and the library side by side with Xvfb, the headless X server,
// in one run, on a 5K screen (5120 x 2880 pixels; here 2560 x 1440 points at
// scale 2). Every figure comes with its ratio to a memcpy of one 5K frame
// sampled through the same run.
//
// The peer mirrors the library's two copies: one client puts the change into
// its windows (a full-screen image with MIT-SHM, or a small window's
// background), another waits for damage on the root, takes the root with
// XShmGetImage and copies it once more into a host buffer.
//
//   full-screen change at 30/s   frames per second reaching the host, and
//                                CPU per frame of every process (this one and
//                                the X server) over a memcpy
//   change -> host, N windows    one small window among N changed: the time
//                                until the host holds a frame showing it
//   desktop work per change      this desktop: the display pass and the
//                                composition of what changed, on this thread;
//                                Xvfb: the server's CPU per change
//   session memory               what a 5K session holds, in frames: here the
//                                process's growth since before the desktop had
//                                a screen; for the peer the server's own
//                                memory, the two shared images and the host
//                                buffer
//
// Xvfb runs as a child process (found on PATH); where it cannot start, only
// this desktop's figures are printed, with a line that says so.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include "VtNative.h"
#include "composition/compositor.h"
#include "measure.h"
#include "os/window.h"
#include "vtos.h"
#include "windowserver/windowserver.h"

// Last: Xlib's macros (None, Bool, Status) must not meet the desktop's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>

namespace {

using vt::bench::cpuSeconds;
using vt::bench::kFrameBytes;
using vt::bench::seconds;
using vt::bench::Yardstick;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kWidth = 5120, kHeight = 2880;
const int kWindowCounts[] = {1, 1000, 2000};
constexpr int kLatencyRounds = 20;
constexpr int kWorkRounds = 200;

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

int64_t statusField(const std::string &file, const char *field) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atoll(line.c_str() + std::strlen(field)) * 1024;
  return 0;
}

int64_t residentBytes() { return statusField("/proc/self/status", "VmRSS:"); }

// What one side measured.
struct Figures {
  double fps = 0, cpuPerFrame = 0;               // seconds
  std::vector<double> latency, work;             // seconds, per window count
  double sessionBytes = 0;
};

// Spends the time until `next`, sampling the yardstick late in the interval
// now and then.
void paceTo(Clock::time_point next, int i, Yardstick &yardstick) {
  if (i % 5 == 0) {
    std::this_thread::sleep_until(next - 10ms);
    yardstick.sample();
  }
  std::this_thread::sleep_until(next);
}

// This desktop and the library

namespace desk {

void displayPass() { headless::WindowServer::shared().commit(); }

std::shared_ptr<os::Window> colourWindow(os::gfx::Rect frame, int64_t i) {
  auto w = os::Window::create(frame, os::WindowStyle::Borderless, os::BackingStore::Buffered, false);
  w->setOpaque(true);
  w->setBackgroundColor(os::gfx::Color::sRGB(0.3 + 0.4 * static_cast<double>(i % 2), 0.6, 0.7, 1));
  w->setHasShadow(false);
  w->orderFrontRegardless();
  return w;
}

void recolour(os::Window &w, int64_t i) {
  w.setBackgroundColor(os::gfx::Color::sRGB(0.3 + 0.4 * static_cast<double>(i % 2), 0.6, 0.7, 1));
  displayPass();
}

struct Host {
  std::vector<uint8_t> buffer = std::vector<uint8_t>(kFrameBytes, 0);
  int32_t poll() {
    int32_t w, h;
    return vt_capture_frame(buffer.data(), static_cast<int32_t>(buffer.size()), &w, &h);
  }
  bool nextFrame(double timeout = 5) {
    auto deadline = Clock::now() + std::chrono::duration<double>(timeout);
    while (poll() != 1) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(200us);
    }
    return true;
  }
};

// N windows of 36 x 26 points on a grid of 40 x 30, none covering another.
std::vector<std::shared_ptr<os::Window>> grid(int n) {
  std::vector<std::shared_ptr<os::Window>> windows;
  for (int i = 0; i < n; ++i)
    windows.push_back(colourWindow({40.0 * (i % 64) + 2, 30.0 * (i / 64) + 2, 36, 26}, i));
  displayPass();
  return windows;
}

void closeAll(std::vector<std::shared_ptr<os::Window>> &windows) {
  for (auto &w : windows) w->close();
  windows.clear();
  displayPass();
}

Figures measure(Yardstick &yardstick) {
  Figures f;
  const int64_t before = residentBytes();
  vtos_configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 2560, 1440], "scale": 2}]})");
  vt_screen_refresh();
  {
    // Full screen at 30 a second, the host polling on a thread of its own.
    std::vector<std::shared_ptr<os::Window>> windows{colourWindow({0, 0, 2560, 1440}, 0)};
    displayPass();
    auto host = std::make_unique<Host>();
    int32_t w, h;
    if (vt_capture_start(0, 0, &w, &h) != 0 || !host->nextFrame()) return f;
    std::atomic<bool> done{false};
    std::atomic<int64_t> received{0};
    std::thread poller([&] {
      while (!done)
        if (host->poll() == 1)
          ++received;
        else
          std::this_thread::sleep_for(1ms);
    });
    vt::bench::warmUp([&](int i) { recolour(*windows[0], i + 1); });
    std::vector<double> resident;
    int64_t frames0 = received;
    double cpu = cpuSeconds(), sampled = yardstick.cpu();
    auto begun = Clock::now();
    for (int i = 0; seconds(Clock::now() - begun) < 3; ++i) {
      recolour(*windows[0], i + 1);
      if (i % 10 == 5) resident.push_back(static_cast<double>(residentBytes() - before));
      paceTo(begun + 33333us * (i + 1), i, yardstick);
    }
    double wall = seconds(Clock::now() - begun);
    cpu = cpuSeconds() - cpu - (yardstick.cpu() - sampled);
    int64_t frames = received - frames0;
    done = true;
    poller.join();
    f.fps = static_cast<double>(frames) / wall;
    f.cpuPerFrame = frames ? cpu / static_cast<double>(frames) : 0;
    f.sessionBytes = median(resident);
    vt_capture_stop();
    closeAll(windows);
  }
  for (int n : kWindowCounts) {
    auto windows = grid(n);
    auto &changing = *windows[windows.size() / 2];
    // The desktop's own work: display pass and composition, on this thread.
    std::vector<double> work;
    headless::Compositor::shared().image(1, headless::ViewKind::Local);
    for (int i = 0; i < kWorkRounds; ++i) {
      changing.setBackgroundColor(os::gfx::Color::sRGB(0.3 + 0.4 * (i % 2), 0.5, 0.7, 1));
      auto t0 = Clock::now();
      displayPass();
      auto image = headless::Compositor::shared().image(1, headless::ViewKind::Local);
      work.push_back(seconds(Clock::now() - t0));
      if (i % 20 == 0) yardstick.sample();
    }
    f.work.push_back(median(work));
    // Change -> host.
    Host host;
    int32_t w, h;
    std::vector<double> latency;
    if (vt_capture_start(0, 0, &w, &h) == 0 && host.nextFrame()) {
      for (int i = 0; i < kLatencyRounds; ++i) {
        std::this_thread::sleep_for(34ms); // past the stream's frame interval
        yardstick.sample();
        while (host.poll() == 1) {
        }
        auto t0 = Clock::now();
        recolour(changing, i + 1);
        if (!host.nextFrame()) break;
        latency.push_back(seconds(Clock::now() - t0));
      }
    }
    vt_capture_stop();
    f.latency.push_back(median(latency));
    closeAll(windows);
  }
  return f;
}

} // namespace desk

// The peer

namespace peer {

// The X server, a child process; stopped when let go.
class Server {
public:
  // Empty with `why` set when it cannot start.
  static std::unique_ptr<Server> start(std::string &why) {
    int fds[2];
    if (pipe(fds) != 0) return why = "no pipe", nullptr;
    pid_t pid = fork();
    if (pid < 0) return why = "no fork", nullptr;
    if (pid == 0) {
      close(fds[0]);
      int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 1);
      dup2(devnull, 2);
      std::string fd = std::to_string(fds[1]), size = std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24";
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", size.c_str(), "-nolisten", "tcp", "-noreset",
             static_cast<char *>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    auto server = std::unique_ptr<Server>(new Server(pid));
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    auto deadline = Clock::now() + 10s;
    char c;
    while (Clock::now() < deadline && poll(&p, 1, 100) >= 0) {
      if (!(p.revents & (POLLIN | POLLHUP))) continue;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (number.empty()) return why = "Xvfb did not start (is the xvfb package installed?)", nullptr;
    server->display_ = ":" + number;
    return server;
  }
  ~Server() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const std::string &display() const { return display_; }
  // CPU the server used so far, in seconds (every thread of it).
  double cpu() const {
    double total = 0;
    std::error_code error;
    for (const auto &task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/task", error)) {
      std::ifstream in(task.path() / "schedstat");
      double ns = 0;
      if (in >> ns) total += ns * 1e-9;
    }
    return total;
  }
  int64_t anonymousBytes() const { return statusField("/proc/" + std::to_string(pid_) + "/status", "RssAnon:"); }

private:
  explicit Server(pid_t pid) : pid_(pid) {}
  pid_t pid_;
  std::string display_;
};

// A full-screen shared image of one connection.
struct SharedImage {
  Display *dpy = nullptr;
  XImage *image = nullptr;
  XShmSegmentInfo info{};
  bool make(Display *d) {
    dpy = d;
    int screen = DefaultScreen(dpy);
    image = XShmCreateImage(dpy, DefaultVisual(dpy, screen), DefaultDepth(dpy, screen), ZPixmap, nullptr, &info,
                            kWidth, kHeight);
    if (!image) return false;
    info.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * kHeight, IPC_CREAT | 0600);
    if (info.shmid < 0) return false;
    info.shmaddr = image->data = static_cast<char *>(shmat(info.shmid, nullptr, 0));
    info.readOnly = False;
    bool attached = XShmAttach(dpy, &info);
    XSync(dpy, False);
    shmctl(info.shmid, IPC_RMID, nullptr); // gone once both sides detach
    return attached;
  }
  // Before the connection closes.
  void release() {
    if (!image) return;
    XShmDetach(dpy, &info);
    image->data = nullptr; // the segment's, not Xlib's to free
    XDestroyImage(image);
    shmdt(info.shmaddr);
    image = nullptr;
  }
  size_t bytes() const { return image ? static_cast<size_t>(image->bytes_per_line) * kHeight : 0; }
};

// The host's side: waits for damage on the root, takes it with XShmGetImage
// and copies it into the host buffer.
class Grabber {
public:
  bool start(const std::string &name) {
    dpy_ = XOpenDisplay(name.c_str());
    int event, error;
    if (!dpy_ || !XShmQueryExtension(dpy_) || !XDamageQueryExtension(dpy_, &event, &error)) return false;
    damageEvent_ = event;
    if (!image_.make(dpy_)) return false;
    damage_ = XDamageCreate(dpy_, DefaultRootWindow(dpy_), XDamageReportNonEmpty);
    XSync(dpy_, False);
    thread_ = std::thread([this] { run(); });
    return true;
  }
  ~Grabber() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    if (dpy_) {
      if (damage_) XDamageDestroy(dpy_, damage_);
      image_.release();
      XCloseDisplay(dpy_);
    }
  }
  int64_t frames() const { return frames_.load(); }
  size_t sharedBytes() const { return image_.bytes(); }
  // Waits until a frame after `seen` is in the host buffer; false after 5 s.
  bool framePast(int64_t seen) {
    auto deadline = Clock::now() + 5s;
    while (frames_.load() <= seen)
      if (Clock::now() > deadline) return false;
      else std::this_thread::sleep_for(50us);
    return true;
  }

private:
  void run() {
    int fd = ConnectionNumber(dpy_);
    while (!done_) {
      if (!XPending(dpy_)) {
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 20);
        continue;
      }
      XEvent ev;
      XNextEvent(dpy_, &ev);
      if (ev.type != damageEvent_ + XDamageNotify) continue;
      while (XPending(dpy_)) XNextEvent(dpy_, &ev); // one frame for what came together
      XDamageSubtract(dpy_, damage_, None, None);
      XShmGetImage(dpy_, DefaultRootWindow(dpy_), image_.image, 0, 0, AllPlanes);
      std::memcpy(host_.data(), image_.image->data, std::min(host_.size(), image_.bytes()));
      ++frames_;
    }
  }

  Display *dpy_ = nullptr;
  int damageEvent_ = 0;
  Damage damage_ = 0;
  SharedImage image_;
  std::vector<uint8_t> host_ = std::vector<uint8_t>(kFrameBytes, 0);
  std::atomic<int64_t> frames_{0};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// The client that changes what the screen shows.
class Painter {
public:
  bool open(const std::string &name) {
    dpy_ = XOpenDisplay(name.c_str());
    return dpy_ != nullptr;
  }
  ~Painter() {
    if (!dpy_) return;
    image_.release();
    XCloseDisplay(dpy_);
  }
  Window window(int x, int y, int w, int h, unsigned long pixel) {
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = pixel;
    Window win = XCreateWindow(dpy_, DefaultRootWindow(dpy_), x, y, static_cast<unsigned>(w),
                               static_cast<unsigned>(h), 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWOverrideRedirect | CWBackPixel, &a);
    XMapWindow(dpy_, win);
    return win;
  }
  void destroy(Window win) { XDestroyWindow(dpy_, win); }
  bool fullScreen() {
    if (!image_.make(dpy_)) return false;
    full_ = window(0, 0, kWidth, kHeight, 0x404040);
    gc_ = XCreateGC(dpy_, full_, 0, nullptr);
    XSync(dpy_, False);
    return true;
  }
  // A new frame in the full-screen window.
  void putFrame(int i) {
    std::memset(image_.image->data, 0x40 + (i % 2) * 0x40, image_.bytes());
    XShmPutImage(dpy_, full_, gc_, image_.image, 0, 0, 0, 0, kWidth, kHeight, False);
    XFlush(dpy_);
  }
  void endFullScreen() {
    XFreeGC(dpy_, gc_);
    destroy(full_);
    XSync(dpy_, False);
  }
  void recolour(Window win, int i) {
    XSetWindowBackground(dpy_, win, i % 2 ? 0x4d99b3 : 0xb399b3);
    XClearWindow(dpy_, win);
    XFlush(dpy_);
  }
  void sync() { XSync(dpy_, False); }
  size_t sharedBytes() const { return image_.bytes(); }

private:
  Display *dpy_ = nullptr;
  SharedImage image_;
  Window full_ = 0;
  GC gc_ = nullptr;
};

std::optional<Figures> measure(Yardstick &yardstick, std::string &why) {
  XInitThreads();
  auto server = Server::start(why);
  if (!server) return std::nullopt;
  Painter painter;
  Grabber grabber;
  if (!painter.open(server->display()) || !grabber.start(server->display()) || !painter.fullScreen())
    return why = "cannot reach Xvfb with MIT-SHM and DAMAGE", std::nullopt;
  Figures f;
  {
    vt::bench::warmUp([&](int i) { painter.putFrame(i); });
    std::vector<double> resident;
    int64_t frames0 = grabber.frames();
    double cpu = cpuSeconds() + server->cpu(), sampled = yardstick.cpu();
    auto begun = Clock::now();
    for (int i = 0; seconds(Clock::now() - begun) < 3; ++i) {
      painter.putFrame(i);
      if (i % 10 == 5) resident.push_back(static_cast<double>(server->anonymousBytes()));
      paceTo(begun + 33333us * (i + 1), i, yardstick);
    }
    double wall = seconds(Clock::now() - begun);
    cpu = cpuSeconds() + server->cpu() - cpu - (yardstick.cpu() - sampled);
    int64_t frames = grabber.frames() - frames0;
    f.fps = static_cast<double>(frames) / wall;
    f.cpuPerFrame = frames ? cpu / static_cast<double>(frames) : 0;
    f.sessionBytes = median(resident) + static_cast<double>(painter.sharedBytes() + grabber.sharedBytes()) +
                     static_cast<double>(kFrameBytes);
    painter.endFullScreen();
  }
  for (int n : kWindowCounts) {
    std::vector<Window> windows;
    for (int i = 0; i < n; ++i)
      windows.push_back(painter.window(80 * (i % 64) + 4, 60 * (i / 64) + 4, 72, 52, i % 2 ? 0x4d99b3 : 0xb399b3));
    painter.sync();
    Window changing = windows[windows.size() / 2];
    std::vector<double> latency;
    for (int i = 0; i < kLatencyRounds; ++i) {
      std::this_thread::sleep_for(34ms);
      yardstick.sample();
      int64_t seen = grabber.frames();
      auto t0 = Clock::now();
      painter.recolour(changing, i + 1);
      if (!grabber.framePast(seen)) break;
      latency.push_back(seconds(Clock::now() - t0));
    }
    f.latency.push_back(median(latency));
    // The server's own work per change; the grabber's copies left out by
    // taking its CPU only around the change itself, synchronously.
    std::vector<double> work;
    for (int i = 0; i < kWorkRounds; ++i) {
      double c0 = server->cpu();
      painter.recolour(changing, i);
      painter.sync();
      work.push_back(server->cpu() - c0);
      if (i % 20 == 0) yardstick.sample();
    }
    f.work.push_back(median(work));
    for (auto w : windows) painter.destroy(w);
    painter.sync();
  }
  return f;
}

} // namespace peer

void row(const char *name, const std::string &ours, const std::string &theirs) {
  std::printf("| %-44s | %-26s | %-26s |\n", name, ours.c_str(), theirs.c_str());
}

std::string format(const char *fmt, double a, double b) {
  char text[64];
  std::snprintf(text, sizeof text, fmt, a, b);
  return text;
}

} // namespace

int main() {
  Yardstick yardstick;
  yardstick.sample();
  auto ours = desk::measure(yardstick);
  std::string why;
  auto theirs = peer::measure(yardstick, why);
  const double copy = yardstick.seconds();
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) < 0) load[0] = -1;
  std::printf("memcpy of one 5K frame: %.2f ms (median of the run); load average %.1f\n", copy * 1e3, load[0]);
  if (!theirs) std::printf("Xvfb peer skipped: %s\n", why.c_str());
  auto peerCell = [&](const std::function<std::string(const Figures &)> &cell) {
    return theirs ? cell(*theirs) : std::string("-");
  };
  row("Figure", "This desktop + library", "Xvfb peer");
  row("full-screen change at 30/s: fps at the host", format("%.1f", ours.fps, 0),
      peerCell([&](const Figures &t) { return format("%.1f", t.fps, 0); }));
  row("the same: CPU per frame, all processes", format("%.2f ms, %.2fx", ours.cpuPerFrame * 1e3, ours.cpuPerFrame / copy),
      peerCell([&](const Figures &t) { return format("%.2f ms, %.2fx", t.cpuPerFrame * 1e3, t.cpuPerFrame / copy); }));
  for (size_t i = 0; i < std::size(kWindowCounts); ++i) {
    std::string name = "one small window among " + std::to_string(kWindowCounts[i]) + ": change -> host";
    row(name.c_str(), format("%.2f ms, %.2fx", ours.latency[i] * 1e3, ours.latency[i] / copy),
        peerCell([&](const Figures &t) { return format("%.2f ms, %.2fx", t.latency[i] * 1e3, t.latency[i] / copy); }));
  }
  for (size_t i = 0; i < std::size(kWindowCounts); ++i) {
    std::string name = "desktop work per change, " + std::to_string(kWindowCounts[i]) + " windows";
    row(name.c_str(), format("%.3f ms, %.4fx", ours.work[i] * 1e3, ours.work[i] / copy),
        peerCell([&](const Figures &t) { return format("%.3f ms, %.4fx", t.work[i] * 1e3, t.work[i] / copy); }));
  }
  auto frames = [](double bytes) { return bytes / static_cast<double>(kFrameBytes); };
  row("resident memory of a 5K session, in frames", format("%.2f", frames(ours.sessionBytes), 0),
      peerCell([&](const Figures &t) { return format("%.2f", frames(t.sessionBytes), 0); }));
  std::fflush(stdout);
  return 0;
}
