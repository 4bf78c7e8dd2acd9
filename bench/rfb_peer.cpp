// Two VNC serving sides measured from the viewer's end: this desktop with
// rfb-host, and Xvfb with x11vnc. A small RFB 3.8 client of its own (no
// security on loopback, Raw only, incremental updates) reads each at
// 1920 x 1080 and 5120 x 2880 while the same work runs 30 times a second:
//
//   full screen   a full-screen window in a new flat colour
//   one among 100 one small window among 100 in a new flat colour
//
// Change n gives the window the colour n (blue n, green n / 256): the
// peer's X client fills the window (or sets the small window's background),
// this desktop's control API recolours it (rfb-host --work, which reads the
// numbers from its stdin).
//
// Per cell, where a frame is a change the client saw (one sent in several
// updates counts once; one folded into a later frame not at all): frames
// per second of the work (30 at most), bytes per frame (and updates per
// frame), the median latency from a change to the client seeing it, and
// the CPU of the serving processes (/proc/PID/stat: rfb-host, or Xvfb plus
// x11vnc) per frame over a memcpy of one frame of that size measured in the
// same run.
//
// Arguments (both optional) pick one size and one work: bench_rfb_peer
// 5120x2880 full|grid.
//
// Every server is a child process on loopback, on ports picked at run time,
// ended at exit; where one cannot start, its cell says why.
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <X11/Xlib.h>
#include <zlib.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

// A child process, ended (SIGTERM, then SIGKILL) when let go.
// With `input`, what is written to in() reaches its stdin.
class Child {
public:
  explicit Child(std::vector<std::string> argv, std::vector<std::string> env = {}, const std::string &folder = "",
                 bool input = false) {
    int fds[2] = {-1, -1};
    if (input && pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ != 0) {
      if (input) close(fds[0]), in_ = fds[1];
      return;
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL); // also when this program dies
    int devnull = open("/dev/null", O_RDWR);
    dup2(input ? fds[0] : devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    if (input) close(fds[1]);
    for (auto &e : env) putenv(e.data());
    if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(127);
    std::vector<char *> args;
    for (auto &a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  Child(const Child &) = delete;
  Child &operator=(const Child &) = delete;
  ~Child() {
    if (in_ >= 0) close(in_);
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(20ms);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  int in() const { return in_; }
  bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
  // CPU the process used so far (user and system), in seconds.
  double cpu() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string skip;
    for (int i = 3; i < 14; ++i) fields >> skip; // state .. cmajflt
    double utime = 0, stime = 0;
    fields >> utime >> stime;
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

private:
  pid_t pid_ = -1;
  int in_ = -1;
};

// A loopback port free just now.
int freePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = -1;
  if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}

// One POST of JSON to the desktop's control API on loopback; the answer's
// text, empty when there is none.
std::string post(int port, const std::string &path, const std::string &body) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tv{10, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string answer;
  if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
    std::string request = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\nConnection: close\r\n\r\n" + body;
    if (send(s, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      for (ssize_t r; (r = recv(s, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<size_t>(r));
    }
  }
  close(s);
  answer.erase(std::remove(answer.begin(), answer.end(), ' '), answer.end());
  return answer;
}

constexpr int32_t kRaw = 0, kZrle = 16;

// The viewer's side: RFB 3.8, security None, 32-bit true colour, one
// encoding (Raw, or ZRLE as most viewers ask for), incremental update
// requests one after the other. Records when the watched pixel took each
// new value.
class Viewer {
public:
  explicit Viewer(int32_t encoding) : encoding_(encoding) {
    inflateInit(&zlib_); // one stream for the connection, as ZRLE has it
  }
  ~Viewer() {
    stop();
    inflateEnd(&zlib_);
  }
  bool connect(int port, Clock::time_point deadline) {
    while (Clock::now() < deadline) {
      fd_ = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) break;
      close(fd_);
      fd_ = -1;
      std::this_thread::sleep_for(50ms);
    }
    if (fd_ < 0) return false;
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timeval tv{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char version[12];
    if (!read(version, 12) || std::memcmp(version, "RFB 003.", 8) != 0 || !write("RFB 003.008\n", 12)) return false;
    uint8_t count;
    if (!read(&count, 1) || count == 0) return false;
    std::vector<uint8_t> types(count);
    if (!read(types.data(), count) || std::find(types.begin(), types.end(), 1) == types.end()) return false;
    uint8_t none = 1, shared = 1;
    uint8_t result[4];
    if (!write(&none, 1) || !read(result, 4) || result[3] != 0 || !write(&shared, 1)) return false;
    uint8_t init[24];
    if (!read(init, 24)) return false;
    width_ = init[0] << 8 | init[1];
    height_ = init[2] << 8 | init[3];
    uint32_t nameLength = ntohl(*reinterpret_cast<uint32_t *>(init + 20));
    std::vector<char> name(nameLength);
    if (!read(name.data(), nameLength)) return false;
    // SetPixelFormat: 32 bpp, depth 24, little endian, true colour, 8 bits each at 16, 8, 0.
    const uint8_t format[20] = {0, 0, 0, 0, 32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0};
    // SetEncodings: the one encoding.
    const uint8_t encodings[8] = {2, 0, 0, 1, 0, 0, 0, static_cast<uint8_t>(encoding_)};
    return write(format, 20) && write(encodings, 8) && request(false);
  }
  int width() const { return width_; }
  int height() const { return height_; }
  // Reads updates on a thread of its own, watching the pixel at (x, y).
  struct Seen {
    Clock::time_point when;
    uint32_t pixel;
  };
  void watch(int x, int y) {
    x_ = x, y_ = y;
    thread_ = std::thread([this] { run(); });
  }
  void stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int64_t frames() const { return frames_; }
  int64_t bytes() const { return bytes_; }
  // What the watched pixel showed so far; only after stop().
  const std::vector<Seen> &seen() const { return seen_; }
  // Whether it has shown anything.
  bool shown() const { return shown_; }

private:
  bool read(void *to, size_t n) {
    auto *p = static_cast<uint8_t *>(to);
    while (n) {
      ssize_t r = recv(fd_, p, n, 0);
      if (r <= 0) return false;
      p += r, n -= static_cast<size_t>(r);
    }
    return true;
  }
  bool write(const void *from, size_t n) { return send(fd_, from, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n); }
  bool request(bool incremental) {
    uint8_t m[10] = {3, static_cast<uint8_t>(incremental), 0, 0, 0, 0, static_cast<uint8_t>(width_ >> 8),
                     static_cast<uint8_t>(width_), static_cast<uint8_t>(height_ >> 8), static_cast<uint8_t>(height_)};
    return write(m, 10);
  }
  void run() {
    std::vector<uint8_t> row;
    while (!done_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      uint8_t type;
      if (!read(&type, 1)) return;
      if (type == 2) continue; // bell
      if (type == 3) {         // server cut text
        uint8_t head[7];
        if (!read(head, 7)) return;
        std::vector<uint8_t> text(ntohl(*reinterpret_cast<uint32_t *>(head + 3)));
        if (!read(text.data(), text.size())) return;
        continue;
      }
      if (type != 0) return;
      uint8_t head[3];
      if (!read(head, 3)) return;
      int rects = head[1] << 8 | head[2];
      int64_t bytes = 4;
      for (int r = 0; r < rects; ++r) {
        uint8_t h[12];
        if (!read(h, 12)) return;
        int x = h[0] << 8 | h[1], y = h[2] << 8 | h[3], w = h[4] << 8 | h[5], ht = h[6] << 8 | h[7];
        int32_t encoding = static_cast<int32_t>(ntohl(*reinterpret_cast<uint32_t *>(h + 8)));
        bytes += 12;
        if (encoding == -223) { // DesktopSize
          width_ = w, height_ = ht;
          continue;
        }
        if (encoding != encoding_) return; // not asked for
        if (encoding == kZrle) {
          uint8_t length[4];
          if (!read(length, 4)) return;
          std::vector<uint8_t> data(ntohl(*reinterpret_cast<uint32_t *>(length)));
          if (!read(data.data(), data.size()) || !zrle(data, x, y, w, ht)) return;
          bytes += 4 + static_cast<int64_t>(data.size());
          continue;
        }
        row.resize(static_cast<size_t>(w) * 4);
        for (int j = 0; j < ht; ++j) {
          if (!read(row.data(), row.size())) return;
          if (y + j == y_ && x_ >= x && x_ < x + w) {
            uint32_t pixel;
            std::memcpy(&pixel, row.data() + (x_ - x) * 4, 4);
            see(pixel);
          }
        }
        bytes += static_cast<int64_t>(w) * ht * 4;
      }
      frames_ += 1;
      bytes_ += bytes;
      if (!request(true)) return;
    }
  }

  void see(uint32_t pixel) {
    pixel &= 0xffffff;
    if (seen_.empty() || seen_.back().pixel != pixel) seen_.push_back({Clock::now(), pixel});
    shown_ = true;
  }
  // One ZRLE rectangle: its tiles of 64 x 64 from the connection's zlib
  // stream, in 3-byte pixels (32 bits at depth 24). False when malformed.
  bool zrle(std::vector<uint8_t> &data, int x, int y, int w, int h) {
    std::vector<uint8_t> &out = inflated_;
    out.clear();
    zlib_.next_in = data.data();
    zlib_.avail_in = static_cast<uInt>(data.size());
    for (;;) { // until inflate leaves room: all of the input is out
      size_t had = out.size();
      out.resize(had + 256 * 1024);
      zlib_.next_out = out.data() + had;
      zlib_.avail_out = 256 * 1024;
      int rc = inflate(&zlib_, Z_SYNC_FLUSH);
      out.resize(out.size() - zlib_.avail_out);
      if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
      if (zlib_.avail_out != 0) break;
    }
    size_t at = 0;
    auto take = [&](size_t n) -> const uint8_t * {
      if (at + n > out.size()) return nullptr;
      at += n;
      return out.data() + at - n;
    };
    auto cpixel = [](const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16; };
    auto runLength = [&](size_t &n) {
      n = 1;
      for (const uint8_t *b; (b = take(1));) {
        n += *b;
        if (*b != 255) return true;
      }
      return false;
    };
    std::vector<uint32_t> tile(64 * 64);
    uint32_t palette[128];
    for (int ty = 0; ty < h; ty += 64)
      for (int tx = 0; tx < w; tx += 64) {
        const int tw = std::min(64, w - tx), th = std::min(64, h - ty);
        const size_t count = static_cast<size_t>(tw) * th;
        const uint8_t *head = take(1);
        if (!head) return false;
        const int sub = *head;
        // Solid and packed tiles carry `sub` colours first, palette runs `sub` - 128.
        const int colours = sub >= 1 && sub <= 16 ? sub : sub >= 130 ? sub - 128 : 0;
        for (int i = 0; i < colours; ++i) {
          const uint8_t *p = take(3);
          if (!p) return false;
          palette[i] = cpixel(p);
        }
        if (sub == 0) { // raw
          for (size_t i = 0; i < count; ++i) {
            const uint8_t *p = take(3);
            if (!p) return false;
            tile[i] = cpixel(p);
          }
        } else if (sub == 1) { // solid
          std::fill_n(tile.begin(), count, palette[0]);
        } else if (sub <= 16) { // packed palette, rows padded to bytes
          const int bits = sub == 2 ? 1 : sub <= 4 ? 2 : 4;
          const size_t rowBytes = (static_cast<size_t>(tw) * bits + 7) / 8;
          for (int j = 0; j < th; ++j) {
            const uint8_t *r = take(rowBytes);
            if (!r) return false;
            for (int i = 0; i < tw; ++i) {
              const int bit = i * bits;
              const int index = (r[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
              if (index >= sub) return false;
              tile[static_cast<size_t>(j) * tw + i] = palette[index];
            }
          }
        } else if (sub == 128 || sub >= 130) { // plain or palette runs
          for (size_t i = 0; i < count;) {
            uint32_t pixel;
            size_t n = 1;
            if (sub == 128) {
              const uint8_t *p = take(3);
              if (!p || !runLength(n)) return false;
              pixel = cpixel(p);
            } else {
              const uint8_t *b = take(1);
              if (!b || (*b & 127) >= sub - 128 || ((*b & 128) && !runLength(n))) return false;
              pixel = palette[*b & 127];
            }
            if (n > count - i) return false;
            std::fill_n(tile.begin() + static_cast<std::ptrdiff_t>(i), n, pixel);
            i += n;
          }
        } else {
          return false; // not a subencoding
        }
        const int px = x_ - x - tx, py = y_ - y - ty;
        if (px >= 0 && px < tw && py >= 0 && py < th) see(tile[static_cast<size_t>(py) * tw + px]);
      }
    return at == out.size();
  }

  int32_t encoding_;
  z_stream zlib_{};
  std::vector<uint8_t> inflated_;
  int fd_ = -1, width_ = 0, height_ = 0, x_ = 0, y_ = 0;
  std::vector<Seen> seen_;
  std::atomic<int64_t> frames_{0}, bytes_{0};
  std::atomic<bool> done_{false}, shown_{false};
  std::thread thread_;
};

// The X client doing the work.
class Painter {
public:
  explicit Painter(Display *dpy) : dpy_(dpy) {}
  ~Painter() {
    for (auto w : windows_) XDestroyWindow(dpy_, w);
    if (gc_) XFreeGC(dpy_, gc_);
    XSync(dpy_, False);
  }
  Window window(int x, int y, int w, int h) {
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = 0xffffff;
    Window win = XCreateWindow(dpy_, DefaultRootWindow(dpy_), x, y, static_cast<unsigned>(w),
                               static_cast<unsigned>(h), 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWOverrideRedirect | CWBackPixel, &a);
    XMapWindow(dpy_, win);
    windows_.push_back(win);
    return win;
  }
  // Change n: the window `win` in flat colour n, filled by the client (a
  // full-screen frame) or as its background (a small window).
  void fill(Window win, int w, int h, unsigned long n) {
    if (!gc_) gc_ = XCreateGC(dpy_, win, 0, nullptr);
    XSetForeground(dpy_, gc_, n);
    XFillRectangle(dpy_, win, gc_, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XFlush(dpy_);
  }
  void recolour(Window win, unsigned long n) {
    XSetWindowBackground(dpy_, win, n);
    XClearWindow(dpy_, win);
    XFlush(dpy_);
  }
  void sync() { XSync(dpy_, False); }

private:
  Display *dpy_;
  GC gc_ = nullptr;
  std::vector<Window> windows_;
};

struct Figures {
  double fps = 0, bytesPerFrame = 0, updatesPerFrame = 0, latency = 0, shown = 0, cpuPerFrame = 0, memcpy = 0;
};

// The memcpy of one frame of `bytes`, median of 15.
double copyTime(size_t bytes) {
  std::vector<uint8_t> from(bytes, 1), to(bytes, 2);
  std::vector<double> t;
  for (int i = 0; i < 15; ++i) {
    auto t0 = Clock::now();
    std::memcpy(to.data(), from.data(), bytes);
    asm volatile("" : : "r"(to.data()) : "memory");
    t.push_back(seconds(Clock::now() - t0));
  }
  return median(t);
}

constexpr int kChanges = 90; // 3 s at 30 a second

// Runs change 0, then changes 1 to kChanges at 30 a second, while the viewer
// watches (x, y). `change(n)` puts change n on the screen; `decode(pixel,
// sent)` is the change a pixel shows given when each was sent (-1: none);
// `cpu()` is the serving side's CPU so far.
template <class Change, class Decode, class Cpu>
Figures run(Viewer &viewer, int x, int y, Change change, Decode decode, Cpu cpu) {
  std::vector<Clock::time_point> sent(kChanges + 1);
  Figures f;
  viewer.watch(x, y);
  sent[0] = Clock::now();
  change(0);
  for (auto deadline = Clock::now() + 30s; !viewer.shown();)
    if (Clock::now() > deadline) return f; // the first frame never came
    else std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(300ms);
  int64_t frames0 = viewer.frames(), bytes0 = viewer.bytes();
  double cpu0 = cpu();
  auto begun = Clock::now();
  for (int n = 1; n <= kChanges; ++n) {
    sent[static_cast<size_t>(n)] = Clock::now();
    change(n);
    std::this_thread::sleep_until(begun + 33333us * n);
  }
  std::this_thread::sleep_for(500ms); // the last changes reach the viewer
  int64_t updates = viewer.frames() - frames0;
  double used = cpu() - cpu0;
  viewer.stop();
  std::vector<Clock::time_point> seen(kChanges + 1);
  for (const auto &s : viewer.seen()) {
    int n = decode(s.pixel, s.when, sent);
    if (n > 0 && seen[static_cast<size_t>(n)] == Clock::time_point{}) seen[static_cast<size_t>(n)] = s.when;
  }
  std::vector<double> latency;
  for (size_t n = 1; n <= kChanges; ++n)
    if (seen[n] != Clock::time_point{}) latency.push_back(seconds(seen[n] - sent[n]));
  // A frame is a change the viewer saw: a server that sends one change in
  // several updates, or an update with nothing new, sends no more frames.
  auto shown = static_cast<double>(latency.size());
  f.fps = shown / (kChanges / 30.0);
  f.bytesPerFrame = shown ? static_cast<double>(viewer.bytes() - bytes0) / shown : 0;
  f.updatesPerFrame = shown ? static_cast<double>(updates) / shown : 0;
  f.latency = median(latency);
  f.shown = shown / kChanges;
  f.cpuPerFrame = shown ? used / shown : 0;
  return f;
}

// A change's colour is its number.
int decodeNumber(uint32_t pixel, Clock::time_point when, const std::vector<Clock::time_point> &sent) {
  return pixel < sent.size() && sent[pixel] != Clock::time_point{} && sent[pixel] <= when ? static_cast<int>(pixel)
                                                                                           : -1;
}

// Xvfb and x11vnc at w x h doing one work; empty with `why` set when either
// cannot start.
bool measurePeer(int w, int h, bool fullScreen, int32_t encoding, Figures &f, std::string &why) {
  int display = 0;
  for (int d = 50; d < 150 && !display; ++d)
    if (access(("/tmp/.X11-unix/X" + std::to_string(d)).c_str(), F_OK) != 0 &&
        access(("/tmp/.X" + std::to_string(d) + "-lock").c_str(), F_OK) != 0)
      display = d;
  std::string name = ":" + std::to_string(display);
  Child xvfb({"Xvfb", name, "-screen", "0", std::to_string(w) + "x" + std::to_string(h) + "x24", "-nolisten", "tcp",
              "-noreset"});
  Display *dpy = nullptr;
  for (auto deadline = Clock::now() + 10s; !dpy && Clock::now() < deadline && xvfb.running();) {
    dpy = XOpenDisplay(name.c_str());
    if (!dpy) std::this_thread::sleep_for(50ms);
  }
  if (!dpy) return why = "Xvfb did not start (is the xvfb package installed?)", false;
  int port = freePort();
  Child vnc({"x11vnc", "-display", name, "-rfbport", std::to_string(port), "-localhost", "-nopw", "-forever",
             "-shared", "-ncache", "0", "-nonap", "-quiet"});
  Viewer viewer(encoding);
  bool ok = viewer.connect(port, Clock::now() + 15s) && vnc.running();
  if (!ok) {
    XCloseDisplay(dpy);
    return why = "x11vnc did not start (is the x11vnc package installed?)", false;
  }
  {
    Painter painter(dpy);
    auto cpu = [&] { return xvfb.cpu() + vnc.cpu(); };
    if (fullScreen) {
      // Watched away from the middle, where the pointer starts and is drawn.
      Window win = painter.window(0, 0, w, h);
      painter.sync();
      f = run(viewer, w / 4, h / 4, [&](int n) { painter.fill(win, w, h, static_cast<unsigned long>(n)); },
              decodeNumber, cpu);
    } else {
      // 100 windows of 72 x 52 on a grid of 80 x 60, the middle one changing.
      std::vector<Window> windows;
      for (int i = 0; i < 100; ++i) windows.push_back(painter.window(80 * (i % 20) + 4, 60 * (i / 20) + 4, 72, 52));
      painter.sync();
      Window changing = windows[50];
      f = run(viewer, 80 * 10 + 4 + 36, 60 * 2 + 4 + 26,
              [&](int n) { painter.recolour(changing, static_cast<unsigned long>(n)); }, decodeNumber, cpu);
    }
  }
  XCloseDisplay(dpy);
  return true;
}

// This desktop with rfb-host (beside this program) at w x h doing one work,
// the person at the machine allowing the session over the desktop's HTTP
// control API; false with `why` set when it cannot start.
bool measureDesktop(int w, int h, bool fullScreen, int32_t encoding, Figures &f, std::string &why) {
  std::string host = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "rfb-host";
  if (access(host.c_str(), X_OK) != 0) return why = "no rfb-host beside this program", false;
  char folderName[] = "/tmp/vt-rfb-peer-XXXXXX";
  if (!mkdtemp(folderName)) return why = "no temporary folder", false;
  const std::string folder = folderName;
  struct Remove {
    std::string path;
    ~Remove() { std::filesystem::remove_all(path); }
  } remove{folder};
  {
    std::ofstream config(folder + "/config.json");
    config << R"({"screens": [{"displayID": 1, "bounds": [0, 0, )" << w << ", " << h << R"(], "scale": 1}]})";
  }
  Child child({host, "--port", "0", "--port-file", folder + "/port", "--consent-seconds", "60", "--work",
               fullScreen ? "full" : "grid"},
              {"HOME=" + folder, "VT_HEADLESS_CONFIG=" + folder + "/config.json", "VT_HEADLESS_SERVE=127.0.0.1:0",
               "VT_HEADLESS_SERVE_PORT_FILE=" + folder + "/http", "VT_HEADLESS_STATE=" + folder + "/state"},
              folder, true);
  auto number = [&](const char *name) {
    std::ifstream in(folder + "/" + name);
    int n = -1;
    in >> n;
    return n;
  };
  int port = -1, http = -1;
  for (auto deadline = Clock::now() + 20s; (port < 0 || http < 0) && Clock::now() < deadline && child.running();) {
    std::this_thread::sleep_for(50ms);
    port = number("port"), http = number("http");
  }
  if (port < 0 || http < 0) return why = "rfb-host did not start", false;
  Viewer viewer(encoding);
  bool connected = false;
  std::thread connecting([&] { connected = viewer.connect(port, Clock::now() + 30s); });
  // The consent dialog's allow button, pressed once it shows.
  bool allowed = false;
  for (auto deadline = Clock::now() + 30s; !allowed && Clock::now() < deadline;) {
    std::this_thread::sleep_for(100ms);
    allowed = post(http, "/api/press", R"({"title": "Zulassen"})").find(R"("result":0)") != std::string::npos;
  }
  connecting.join();
  if (!allowed || !connected) return why = "no session with rfb-host", false;
  auto change = [&](int n) {
    std::string line = std::to_string(n) + "\n";
    (void)!write(child.in(), line.data(), line.size());
  };
  auto cpu = [&] { return child.cpu(); };
  if (fullScreen) f = run(viewer, w / 4, h / 4, change, decodeNumber, cpu);
  else f = run(viewer, 80 * 10 + 4 + 36, 60 * 2 + 4 + 26, change, decodeNumber, cpu);
  return true;
}

} // namespace

int main(int argc, char **argv) {
  // Optional filters: a size ("5120x2880"), a work ("full" or "grid") and an
  // encoding ("raw" or "zrle").
  std::string onlySize = argc > 1 ? argv[1] : "", onlyWork = argc > 2 ? argv[2] : "",
              onlyEncoding = argc > 3 ? argv[3] : "";
  signal(SIGPIPE, SIG_IGN);
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) < 0) load[0] = -1;
  std::printf("RFB serving sides seen from one viewer (incremental updates); load average %.1f at the start\n",
              load[0]);
  std::printf("each cell: frames (changes seen) a second at the viewer (30 at most), bytes a frame (updates a "
              "frame), change -> viewer, serving side's CPU a frame over a memcpy of one frame\n");
  std::printf("| %-31s | %-60s | %-60s |\n", "work", "this desktop + rfb-host", "Xvfb + x11vnc");
  auto cell = [](bool ok, const Figures &f, const std::string &why) {
    char text[160];
    if (!ok) std::snprintf(text, sizeof text, "skipped: %s", why.c_str());
    else if (f.shown == 0) std::snprintf(text, sizeof text, "no change reached the viewer");
    else
      std::snprintf(text, sizeof text, "%5.1f fps, %9.0f B (%3.1f upd), %6.1f ms, %6.2fx", f.fps, f.bytesPerFrame,
                    f.updatesPerFrame, f.latency * 1e3, f.cpuPerFrame / f.memcpy);
    return std::string(text);
  };
  const int sizes[][2] = {{1920, 1080}, {5120, 2880}};
  for (int32_t encoding : {kRaw, kZrle})
    for (const auto &s : sizes)
      for (bool full : {true, false}) {
        const char *encodingName = encoding == kRaw ? "raw" : "zrle";
        if (!onlySize.empty() && onlySize != std::to_string(s[0]) + "x" + std::to_string(s[1])) continue;
        if (!onlyWork.empty() && onlyWork != (full ? "full" : "grid")) continue;
        if (!onlyEncoding.empty() && onlyEncoding != encodingName) continue;
        char name[64];
        std::snprintf(name, sizeof name, "%dx%d %s, %s", s[0], s[1], full ? "full screen" : "one among 100",
                      encoding == kRaw ? "Raw" : "ZRLE");
        Figures ours, theirs;
        std::string whyOurs, whyTheirs;
        bool okOurs = measureDesktop(s[0], s[1], full, encoding, ours, whyOurs);
        bool okTheirs = measurePeer(s[0], s[1], full, encoding, theirs, whyTheirs);
        // One memcpy for both sides of a row, measured after both.
        ours.memcpy = theirs.memcpy = copyTime(static_cast<size_t>(s[0]) * s[1] * 4);
        std::printf("| %-31s | %-60s | %-60s |\n", name, cell(okOurs, ours, whyOurs).c_str(),
                    cell(okTheirs, theirs, whyTheirs).c_str());
        std::fflush(stdout);
      }
  if (getloadavg(load, 3) < 0) load[0] = -1;
  std::printf("load average %.1f at the end\n", load[0]);
  return 0;
}
