// The HTTP server: routes over the control API (each a thin layer over one
// vtos_ function), the pictures of the views, the live stream and the page.
#include "serve/server.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <unistd.h>

#include <httplib.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "drawing/backend.h"
#include "serve/live.h"
#include "vtos.h"

namespace headless::serve {

namespace {

using nlohmann::json;

// 1 << 20 is 1,048,576 bytes, the 1 MiB that the error handler quotes for status 413; change both
// together.
constexpr size_t kMaxBody = 1 << 20;  // bytes of a request body
constexpr time_t kReadTimeout = 2;    // seconds a client may take to send a request
constexpr time_t kWriteTimeout = 5;   // seconds a client may take to take an answer
// A live stream keeps its thread for as long as the page stays open, so the streams LiveFeed
// admits come out of these twelve.
constexpr int kThreads = 12;          // requests at once (live streams included)
constexpr int kLiveWait = 250;        // ms a live stream waits for a change before it looks again

// The technician's input as the library injects it, when the host loaded it.
// Looked up at each request: the library may be loaded late, and a host that
// loads it privately (RTLD_LOCAL) is found by its name.
struct Injector {
  void (*mouse)(double, double, int32_t, int32_t, int32_t) = nullptr;
  void (*key)(int32_t, int32_t, uint64_t) = nullptr;
  bool present() const { return mouse && key; }
};

// Both pointers are looked up in the same scope, so they come from one copy of the library. When
// nothing is found they stay null and present() is false, which the inject routes answer with 409.
Injector injector() {
  Injector in;
  void *from = RTLD_DEFAULT;
  void *mouse = dlsym(from, "vt_input_mouse");
  void *handle = nullptr;
  // RTLD_NOLOAD yields a handle only if the library is already in the process, so asking never
  // loads it. A handle gained here counts as a reference and has to be closed again.
  if (!mouse && (handle = dlopen("libVtNative.so.0", RTLD_NOW | RTLD_NOLOAD))) {
    from = handle;
    mouse = dlsym(from, "vt_input_mouse");
  }
  in.mouse = reinterpret_cast<decltype(in.mouse)>(mouse);
  in.key = reinterpret_cast<decltype(in.key)>(dlsym(from, "vt_input_key"));
  if (handle) dlclose(handle); // the host's own reference keeps it loaded
  return in;
}

// A request's JSON body turned into checked members; the first fault found
// is the answer (400 and one line).
class Body {
public:
  explicit Body(const httplib::Request &req) {
    // With exceptions turned off, a syntax error comes back as a discarded value, which the next
    // line turns into the 400 text.
    doc_ = json::parse(req.body, nullptr, false);
    if (doc_.is_discarded()) fail("the body is not JSON");
    else if (!doc_.is_object()) fail("the body is not a JSON object");
  }
  // An empty why_ is the only sign of success, so fail() must always be given some text.
  bool ok() const { return why_.empty(); }
  const std::string &why() const { return why_; }

  // Leaving out the fallback makes the member required. After any fault the readers return a
  // fallback or zero, so a handler can read all its members first and test ok() once, but must not
  // act on the values before that test.
  double number(const char *name, std::optional<double> fallback = std::nullopt) {
    auto *v = member(name, fallback.has_value());
    if (!v) return fallback.value_or(0);
    if (!v->is_number()) return fail(std::string(name) + ": expected a number"), 0;
    return v->get<double>();
  }
  int64_t integer(const char *name, std::optional<int64_t> fallback, int64_t low, int64_t high) {
    auto *v = member(name, fallback.has_value());
    if (!v) return fallback.value_or(0);
    // true and false count as 1 and 0, so a flag may be sent either way; this path skips the range
    // check.
    if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
    if (!v->is_number_integer()) return fail(std::string(name) + ": expected an integer"), 0;
    // The parser stores non-negative integers as unsigned and negative ones as signed. The
    // unsigned case is compared with high alone, as uint64_t, so 2^63 is refused rather than
    // wrapping to a negative number. This relies on low being zero or less, as it is at each call
    // here: with -10000 to 10000, -10001 fails on the signed side and 10001 on the unsigned side.
    if (v->is_number_unsigned() ? v->get<uint64_t>() > static_cast<uint64_t>(high) : v->get<int64_t>() < low ||
                                                                                         v->get<int64_t>() > high)
      return fail(std::string(name) + ": out of range"), 0;
    return v->is_number_unsigned() ? static_cast<int64_t>(v->get<uint64_t>()) : v->get<int64_t>();
  }
  // The member is always optional here: absent or null gives the fallback, and any integer other
  // than zero counts as true.
  bool flag(const char *name, bool fallback) {
    auto *v = member(name, true);
    if (!v) return fallback;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number_integer()) return v->get<int64_t>() != 0;
    return fail(std::string(name) + ": expected true or false"), false;
  }
  std::string text(const char *name) {
    auto *v = member(name, false);
    if (!v) return {};
    if (!v->is_string()) return fail(std::string(name) + ": expected a string"), std::string();
    return v->get<std::string>();
  }

private:
  const json *member(const char *name, bool optional) {
    // Once a fault is recorded no further member is looked up, so the first fault is the one
    // reported.
    if (!ok()) return nullptr;
    auto it = doc_.find(name);
    // An explicit null counts as absent only for an optional member. For a required one it is
    // returned as found, and the caller's type check then refuses it.
    if (it == doc_.end() || (optional && it->is_null())) {
      if (!optional) fail(std::string("missing member \"") + name + "\"");
      return nullptr;
    }
    return &*it;
  }
  void fail(std::string why) {
    if (why_.empty()) why_ = std::move(why);
  }
  json doc_;
  std::string why_;
};

void reason(httplib::Response &res, int status, const std::string &why) {
  res.status = status;
  res.set_content(why + "\n", "text/plain; charset=utf-8");
}

// Routes that only act pass a null json, so their answer is {"result":null}.
void result(httplib::Response &res, json value) {
  res.set_content(json{{"result", std::move(value)}}.dump() + "\n", "application/json");
}

// A text the desktop returned, released after it is copied.
void desktopText(httplib::Response &res, char *text) {
  if (!text) return reason(res, 503, "the desktop could not make the text");
  res.set_content(text, "application/json");
  vtos_free(text);
}

// One picture of a view, through the control API's pixels.
void picture(const httplib::Request &req, httplib::Response &res) {
  // The route's pattern admits only "local" and "capture", so anything that is not "capture" is
  // view 0.
  int32_t screen = -1, view = req.matches[2] == "capture" ? 1 : 0;
  try {
    screen = std::stoi(req.matches[1]);
  } catch (...) {
  }
  int32_t w = 0, h = 0;
  // The first read passes no buffer and is made only for the size. A nonzero return is accepted as
  // long as a width came back.
  if (screen < 0 || (vtos_read_pixels(screen, view, nullptr, 0, &w, &h) != 0 && w <= 0))
    return reason(res, 404, "unknown screen " + std::string(req.matches[1]));
  // Four bytes a pixel, widened to size_t before multiplying: 1920 by 1080 needs 8,294,400 bytes.
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4), png;
  // The size can change between the two reads. A buffer that no longer matches would give a skewed
  // or partial picture, so the client is told to ask again.
  if (vtos_read_pixels(screen, view, pixels.data(), static_cast<int64_t>(pixels.size()), &w, &h) != 0 ||
      static_cast<size_t>(w) * h * 4 != pixels.size())
    return reason(res, 409, "the screen changed; ask again");
  if (!os::gfx::detail::encodePNG(w, h, int64_t{w} * 4, pixels.data(), png))
    return reason(res, 503, "the picture could not be encoded");
  res.set_content(std::string(png.begin(), png.end()), "image/png");
  res.set_header("Cache-Control", "no-store");
}

void registerExitStop(int status);

class Server {
public:
  Server(std::string token) : token_(std::move(token)) {}

  int start(const std::string &host, int port, std::string &why) {
    // The HTTP library takes ownership of the pool and deletes it.
    server_.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    server_.set_read_timeout(kReadTimeout, 0);
    server_.set_write_timeout(kWriteTimeout, 0);
    server_.set_keep_alive_timeout(2);
    server_.set_payload_max_length(kMaxBody);
    // Runs before routing, so with a token set it covers the page and every endpoint alike.
    // Returning Handled ends the request with the 401 already written.
    if (!token_.empty()) server_.set_pre_routing_handler([this](const auto &req, auto &res) {
      return authorised(req) ? httplib::Server::HandlerResponse::Unhandled
                             : (res.set_header("WWW-Authenticate", "Bearer"),
                                reason(res, 401, "a token is required (Authorization: Bearer, or ?token=)"),
                                httplib::Server::HandlerResponse::Handled);
    });
    server_.set_error_handler([](const auto &, auto &res) {
      // The library calls this for error answers the routes wrote themselves too; their own text
      // must be kept.
      if (!res.body.empty()) return;
      if (res.status == 413) reason(res, 413, "the body is larger than 1 MiB");
      else if (res.status == 404) reason(res, 404, "not found");
      else reason(res, res.status, "bad request");
    });
    server_.set_exception_handler([](const auto &, auto &res, std::exception_ptr) {
      reason(res, 500, "the request failed inside the desktop");
    });
    server_.set_logger([](const auto &, const auto &res) { registerExitStop(res.status); });
    routes();
    // Port 0 asks the system for a free port, and the assignment keeps the one it chose so that it
    // can be returned. Binding happens before the thread starts, so a failure reaches the caller
    // instead of being lost in the thread.
    bool bound = port == 0 ? (port = server_.bind_to_any_port(host)) > 0 : server_.bind_to_port(host, port);
    if (!bound) {
      why = "cannot listen at " + host + ":" + std::to_string(port);
      return -1;
    }
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    return port;
  }

  // The order matters: the shared feed is told to end first, because an open stream would
  // otherwise hold a worker and the join would wait for it. Once the thread is gone the feed is
  // released again for the next server.
  void stop() {
    LiveFeed::shared().stop(true); // live streams end at their next look
    server_.stop();
    if (thread_.joinable()) thread_.join();
    LiveFeed::shared().stop(false);
  }

private:
  // A Bearer header takes precedence, so a wrong one is not rescued by a correct ?token=. The
  // query form serves clients that cannot set headers, and is also used when the header has
  // another scheme.
  bool authorised(const httplib::Request &req) const {
    std::string given;
    auto header = req.get_header_value("Authorization");
    if (header.rfind("Bearer ", 0) == 0) given = header.substr(7);
    else if (req.has_param("token")) given = req.get_param_value("token");
    return sameSecret(given, token_);
  }

  // A POST whose checked body becomes one call.
  template <class F> void post(const char *path, F call) {
    server_.Post(path, [call](const httplib::Request &req, httplib::Response &res) {
      Body body(req);
      // The call runs before the body's verdict is looked at, since reading the members is what
      // finds the faults. Each callable must therefore test ok() itself before it touches the
      // desktop.
      json value = call(body);
      if (!body.ok()) return reason(res, 400, body.why());
      result(res, std::move(value));
    });
  }

  void routes() {
    server_.Get("/", [](const auto &, auto &res) {
      res.set_content(kPage, "text/html; charset=utf-8");
      res.set_header("Cache-Control", "no-store");
    });
    server_.Get("/api/state", [](const auto &, auto &res) { desktopText(res, vtos_state_json()); });
    server_.Get("/api/windows", [](const auto &, auto &res) { desktopText(res, vtos_windows_json()); });
    server_.Get(R"(/api/screens/(-?\d+)/(local|capture)\.png)", picture);
    server_.Get(R"(/api/clicks/(-?\d+))", [](const httplib::Request &req, httplib::Response &res) {
      int32_t id = -1;
      try {
        id = std::stoi(req.matches[1]);
      } catch (...) {
      }
      // An id too large for int is passed on as -1.
      result(res, vtos_window_clicks(id));
    });
    server_.Get("/api/info", [](const auto &, auto &res) {
      res.set_content(json{{"inject", injector().present()}}.dump() + "\n", "application/json");
    });
    server_.Get("/api/live", [](const auto &, auto &res) { live(res); });

    // The person at the machine.
    post("/api/mouse", [](Body &b) {
      double x = b.number("x"), y = b.number("y");
      auto button = b.integer("button", 0, 0, 3);
      bool down = b.flag("down", false);
      if (b.ok()) vtos_mouse(x, y, static_cast<int32_t>(button), down);
      return json();
    });
    post("/api/click", [](Body &b) {
      double x = b.number("x"), y = b.number("y");
      if (b.ok()) vtos_click(x, y);
      return json();
    });
    post("/api/scroll", [](Body &b) {
      auto amount = b.integer("amount", std::nullopt, -10000, 10000);
      bool pixels = b.flag("pixels", false);
      if (b.ok()) vtos_scroll(static_cast<int32_t>(amount), pixels);
      return json();
    });
    post("/api/key", [](Body &b) {
      auto code = b.integer("keyCode", std::nullopt, 0, 65535);
      bool down = b.flag("down", true);
      // The upper bound is INT64_MAX because integer() works in int64_t; the top bit of the 64-bit
      // flags cannot be sent.
      auto flags = b.integer("flags", 0, 0, INT64_MAX);
      if (b.ok()) vtos_key(static_cast<int32_t>(code), down, static_cast<uint64_t>(flags));
      return json();
    });
    post("/api/press", [](Body &b) {
      auto title = b.text("title");
      return b.ok() ? json(vtos_press(title.c_str())) : json();
    });
    post("/api/fault", [](Body &b) {
      auto name = b.text("name");
      bool on = b.flag("on", true);
      double seconds = b.number("seconds", 0.0);
      return b.ok() ? json(vtos_fault(name.c_str(), on, seconds)) : json();
    });
    // A configuration is the control API's own text; it checks it.
    server_.Post("/api/configure", [](const httplib::Request &req, httplib::Response &res) {
      Body body(req);
      if (!body.ok()) return reason(res, 400, body.why());
      // The desktop gets the body exactly as it was sent, not a re-serialised copy; Body has only
      // established that it is a JSON object.
      result(res, vtos_configure(req.body.c_str()));
    });

    // The technician, through the library's injector.
    server_.Post("/api/inject/mouse", [](const httplib::Request &req, httplib::Response &res) {
      // The inject routes do not go through post(), which can refuse only with 400; they also need
      // 409 for a missing injector.
      Body b(req);
      double x = b.number("x"), y = b.number("y");
      auto button = b.integer("button", 0, 0, 3);
      bool down = b.flag("down", false);
      auto wheel = b.integer("wheel", 0, -120000, 120000);
      if (!b.ok()) return reason(res, 400, b.why());
      auto in = injector();
      if (!in.present()) return reason(res, 409, "view-only: the host has not loaded the library");
      in.mouse(x, y, static_cast<int32_t>(button), down, static_cast<int32_t>(wheel));
      result(res, json());
    });
    server_.Post("/api/inject/key", [](const httplib::Request &req, httplib::Response &res) {
      Body b(req);
      auto code = b.integer("keyCode", std::nullopt, 0, 65535);
      bool down = b.flag("down", true);
      auto flags = b.integer("flags", 0, 0, INT64_MAX);
      if (!b.ok()) return reason(res, 400, b.why());
      auto in = injector();
      if (!in.present()) return reason(res, 409, "view-only: the host has not loaded the library");
      in.key(static_cast<int32_t>(code), down, static_cast<uint64_t>(flags));
      result(res, json());
    });
  }

  static void live(httplib::Response &res) {
    // The place is reserved before any stream is set up, and the release callback at the end gives
    // it back whether the stream finished or broke off. A refused request must not release, as it
    // holds no place.
    if (!LiveFeed::shared().reserve())
      return reason(res, 503, "too many live pages (at most " + std::to_string(LiveFeed::kMaxSubscribers) + ")");
    auto subscriber = std::make_shared<LiveFeed::Subscriber>();
    res.set_header("Cache-Control", "no-store");
    // The provider runs after this function has returned, and again and again until it returns
    // false, so the subscriber is shared into the closure to keep its position between calls.
    res.set_chunked_content_provider(
        "text/event-stream",
        [subscriber](size_t, httplib::DataSink &sink) {
          try {
            return subscriber->next([&](const std::string &text) { return sink.write(text.data(), text.size()); },
                                    kLiveWait);
          } catch (...) {
            return false;
          }
        },
        [](bool) { LiveFeed::shared().release(); });
  }

  // Empty means that no token is asked for; start() below allows that only on a loopback address.
  std::string token_;
  httplib::Server server_;
  std::thread thread_;
};

std::mutex serveMutex; // one start or stop at a time
// Guarded by serveMutex. A Server must be stopped before it is destroyed, because destroying a
// thread that is still joinable terminates the process.
std::unique_ptr<Server> running;

void stopAtExit() { stop(); }

// The server must stop at exit before the HTTP library's own statics go, and
// those are made (and registered for exit) lazily as requests take new
// paths; exit handlers run last registered first. So the stop is registered
// again after each of the first requests and after the first answer of each
// status: a few dozen entries in all, and stop() is harmless once stopped.
void registerExitStop(int status) {
  static std::mutex mutex;
  static int requests = 0;
  static std::set<int> statuses;
  std::lock_guard lock(mutex);
  // Requests 1 to 32 always register. From the 33rd on only an unseen status does: another 200
  // returns here, while the first 404 is inserted and registers once more.
  if (++requests > 32 && !statuses.insert(status).second) return;
  statuses.insert(status);
  std::atexit(stopAtExit);
}

} // namespace

bool isLoopback(const std::string &host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

bool splitAddress(const std::string &address, std::string &host, int &port) {
  auto colon = address.rfind(':');
  // At most five characters may follow the last colon, so the port sum below cannot exceed 99999
  // and never overflows. "[::1]:8080" splits into "::1" and 8080, while "::1:80" is refused for
  // its bare colons.
  if (colon == std::string::npos || colon == 0 || colon + 1 == address.size() || colon + 6 < address.size())
    return false;
  host = address.substr(0, colon);
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    return false; // an IPv6 address needs its brackets
  }
  port = 0;
  for (char c : address.substr(colon + 1)) {
    if (c < '0' || c > '9') return false;
    port = port * 10 + (c - '0');
  }
  return port <= 65535;
}

bool sameSecret(const std::string &given, const std::string &secret) {
  // Every byte of the longer text is looked at, whatever matched so far.
  size_t n = std::max(given.size(), secret.size());
  // Starting from the length difference matters because the shorter text is padded with zeros:
  // without it, a text with trailing NUL bytes would equal the one without them.
  unsigned char differ = given.size() != secret.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char a = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    unsigned char b = i < secret.size() ? static_cast<unsigned char>(secret[i]) : 0;
    differ |= a ^ b;
  }
  // An empty secret matches nothing, not even an empty text.
  return differ == 0 && !secret.empty();
}

int start(const std::string &address, std::string &why) {
  std::lock_guard lock(serveMutex);
  // The old server goes first, so that the new one can bind the same port. It also means that a
  // start which then fails leaves no server running.
  if (running) {
    running->stop();
    running.reset();
  }
  std::string host;
  int port = 0;
  if (!splitAddress(address, host, port)) {
    why = "\"" + address + "\" is not host:port";
    return -1;
  }
  const char *token = std::getenv("VT_HEADLESS_SERVE_TOKEN");
  std::string secret = token ? token : "";
  if (!isLoopback(host) && secret.empty()) {
    why = host + " is not a loopback address; set VT_HEADLESS_SERVE_TOKEN to serve there";
    return -1;
  }
  auto server = std::make_unique<Server>(secret);
  int result = server->start(host, port, why);
  if (result < 0) return -1;
  // Covers a process that exits before its first request; 0 is no HTTP status, so it takes no real
  // one's place in the set.
  registerExitStop(0);
  running = std::move(server);
  return result;
}

void stop() {
  std::unique_ptr<Server> server;
  {
    std::lock_guard lock(serveMutex);
    // Taking the pointer under the lock means that of two concurrent stops only one gets the
    // server and the other finds null. The wait for its threads then happens without the lock.
    server = std::move(running);
  }
  if (server) server->stop();
}

} // namespace headless::serve

namespace {

// VT_HEADLESS_SERVE serves from the start; the port goes to stderr and,
// with VT_HEADLESS_SERVE_PORT_FILE, into that file.
__attribute__((constructor)) void serveFromStart() {
  const char *address = std::getenv("VT_HEADLESS_SERVE");
  if (!address || !*address) return;
  int port = vtos_serve(address);
  if (port < 0) return;
  std::fprintf(stderr, "vtos: serving at port %d\n", port);
  if (const char *file = std::getenv("VT_HEADLESS_SERVE_PORT_FILE"); file && *file) {
    // The port is written beside the target and renamed over it, so someone polling for the file
    // never reads it half written.
    std::string temporary = std::string(file) + ".part";
    if (FILE *f = std::fopen(temporary.c_str(), "w")) {
      bool ok = std::fprintf(f, "%d\n", port) > 0;
      // fclose comes first in the expression so that the file is closed even after a failed write;
      // its result counts because buffered text may reach the disk only then.
      ok = std::fclose(f) == 0 && ok;
      if (!ok || std::rename(temporary.c_str(), file) != 0) std::fprintf(stderr, "vtos: cannot write %s\n", file);
    }
  }
}

} // namespace

// Null stops the server and returns 0; otherwise the result is the port or -1. Standard exceptions
// end here, since C callers could not handle them.
extern "C" int32_t vtos_serve(const char *address) {
  try {
    if (!address) {
      headless::serve::stop();
      return 0;
    }
    std::string why;
    int port = headless::serve::start(address, why);
    if (port < 0) std::fprintf(stderr, "vtos: cannot serve: %s\n", why.c_str());
    return port;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "vtos: cannot serve: %s\n", e.what());
    return -1;
  }
}
