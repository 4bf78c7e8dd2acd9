// The desktop's server: who may ask (the token, the Host and Origin
// headers, JSON bodies only) and the routes over the control API (each a
// thin layer over one vtos_ function), the pictures of the views, the live
// stream and the page, on the transport of http.cpp.
#include "serve/server.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "config/configuration.h"
#include "drawing/backend.h"
#include "serve/http.h"
#include "serve/live.h"
#include "vtos.h"

namespace headless::serve {

namespace {

using nlohmann::json;

constexpr int kLiveWait = 250; // ms a live stream waits for a change before it looks again
const char *const kText = "text/plain; charset=utf-8";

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
  explicit Body(const std::string &text) {
    doc_ = json::parse(text, nullptr, false);
    if (doc_.is_discarded()) fail("the body is not JSON");
    else if (!doc_.is_object()) fail("the body is not a JSON object");
  }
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

void reason(Reply &reply, int status, const std::string &why) { reply.send(status, kText, why + "\n"); }

void result(Reply &reply, json value) {
  reply.send(200, "application/json", json{{"result", std::move(value)}}.dump() + "\n");
}

// A text the desktop returned, released after it is copied.
void desktopText(Reply &reply, char *text) {
  if (!text) return reason(reply, 503, "the desktop could not make the text");
  std::string copy = text;
  vtos_free(text);
  reply.send(200, "application/json", copy);
}

// A whole decimal number (an optional minus, then digits), or nothing.
std::optional<int32_t> whole(const std::string &text) {
  if (text.empty() || text.size() > 11 || text.find_first_not_of("-0123456789", 0) != std::string::npos ||
      text.find('-', 1) != std::string::npos || text == "-")
    return std::nullopt;
  long long n = std::stoll(text);
  if (n < INT32_MIN || n > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(n);
}

// One picture of a view, through the control API's pixels: "N/local.png" or "N/capture.png".
void picture(const std::string &rest, Reply &reply) {
  size_t slash = rest.find('/');
  std::string name = slash == std::string::npos ? "" : rest.substr(slash + 1);
  auto screen = whole(rest.substr(0, slash));
  if (!screen || (name != "local.png" && name != "capture.png")) return reason(reply, 404, "not found");
  int32_t view = name == "capture.png" ? 1 : 0;
  int32_t w = 0, h = 0;
  if (*screen < 0 || (vtos_read_pixels(*screen, view, nullptr, 0, &w, &h) != 0 && w <= 0))
    return reason(reply, 404, "unknown screen " + std::to_string(*screen));
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4), png;
  if (vtos_read_pixels(*screen, view, pixels.data(), static_cast<int64_t>(pixels.size()), &w, &h) != 0 ||
      static_cast<size_t>(w) * h * 4 != pixels.size())
    return reason(reply, 409, "the screen changed; ask again");
  if (!os::gfx::detail::encodePNG(w, h, int64_t{w} * 4, pixels.data(), png))
    return reason(reply, 503, "the picture could not be encoded");
  reply.send(200, "image/png", std::string(png.begin(), png.end()), {{"Cache-Control", "no-store"}});
}

// The host part of a Host header or of an origin's authority ("name:port",
// "[v6]:port", a name alone).
std::string hostOf(const std::string &authority) {
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    return close == std::string::npos ? std::string() : authority.substr(1, close - 1);
  }
  return authority.substr(0, authority.find(':'));
}

std::string lowered(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

void registerExitStop(int status);

class Server {
public:
  explicit Server(std::string token) : token_(std::move(token)) {}

  int start(const std::string &host, int port, std::string &why) {
    return http_.start(host, port, [this](const Request &req, Reply &reply) {
      try {
        handle(req, reply);
      } catch (...) {
        reason(reply, 500, "the request failed inside the desktop");
      }
      registerExitStop(reply.status());
    }, why);
  }

  void stop() {
    LiveFeed::shared().stop(true); // live streams end at their next look
    http_.stop();
    LiveFeed::shared().stop(false);
  }

private:
  bool authorised(const Request &req) const {
    std::string given;
    auto *header = req.header("authorization");
    if (header && header->rfind("Bearer ", 0) == 0) given = header->substr(7);
    else if (auto it = req.query.find("token"); it != req.query.end()) given = it->second;
    return sameSecret(given, token_);
  }

  // Who may ask. A page of another site open in the person's browser can
  // reach a loopback server too: its requests name a foreign Origin, or,
  // through a name of its own that resolves to this machine, a foreign Host;
  // and a cross-site form or a text/plain body needs no consent of ours,
  // while a JSON body does (the browser asks first, and is not answered).
  bool admitted(const Request &req, Reply &reply) const {
    auto *host = req.header("host");
    if (!token_.empty()) {
      if (!authorised(req)) {
        reply.send(401, kText, "a token is required (Authorization: Bearer, or ?token=)\n",
                   {{"WWW-Authenticate", "Bearer"}});
        return false;
      }
    } else if (!host || !isLoopback(hostOf(lowered(*host)))) {
      reason(reply, 403, "the Host header must name this machine by a loopback address or localhost");
      return false;
    }
    if (auto *origin = req.header("origin"); origin && (!host || lowered(*origin) != "http://" + lowered(*host))) {
      reason(reply, 403, "requests from another origin are refused");
      return false;
    }
    if (req.method == "POST") {
      auto *type = req.header("content-type");
      std::string media = type ? lowered(type->substr(0, type->find(';'))) : "";
      media.erase(media.find_last_not_of(" \t") + 1);
      if (media != "application/json") {
        reason(reply, 415, "the body must be application/json");
        return false;
      }
    }
    return true;
  }

  void handle(const Request &req, Reply &reply) {
    if (!admitted(req, reply)) return;
    const auto &path = req.path;
    if (req.method == "GET") {
      if (path == "/") return reply.send(200, "text/html; charset=utf-8", kPage, {{"Cache-Control", "no-store"}});
      if (path == "/api/state") return desktopText(reply, vtos_state_json());
      if (path == "/api/windows") return desktopText(reply, vtos_windows_json());
      if (path == "/api/info")
        return reply.send(200, "application/json", json{{"inject", injector().present()}}.dump() + "\n");
      if (path == "/api/live") return live(reply);
      if (path.rfind("/api/screens/", 0) == 0) return picture(path.substr(13), reply);
      if (path.rfind("/api/clicks/", 0) == 0) {
        auto id = whole(path.substr(12));
        return id ? result(reply, vtos_window_clicks(*id)) : reason(reply, 404, "not found");
      }
    } else if (req.method == "POST") {
      if (auto it = posts().find(path); it != posts().end()) {
        Body body(req.body);
        auto answer = it->second(body, req);
        if (!body.ok()) return reason(reply, 400, body.why());
        if (answer.status != 200) return reason(reply, answer.status, answer.why);
        return result(reply, std::move(answer.value));
      }
    }
    reason(reply, 404, "not found");
  }

  // A POST's answer: its result, or a status and the reason.
  struct Answer {
    json value;
    int status = 200;
    std::string why;
    Answer(json v = json()) : value(std::move(v)) {}
    Answer(int s, std::string w) : status(s), why(std::move(w)) {}
  };
  using Post = Answer (*)(Body &, const Request &);

  // Each POST: its checked body becomes one call.
  static const std::map<std::string, Post> &posts() {
    static const auto *table = new std::map<std::string, Post>{
        // The person at the machine.
        {"/api/mouse",
         [](Body &b, const Request &) -> Answer {
           double x = b.number("x"), y = b.number("y");
           auto button = b.integer("button", 0, 0, 3);
           bool down = b.flag("down", false);
           if (b.ok()) vtos_mouse(x, y, static_cast<int32_t>(button), down);
           return {};
         }},
        {"/api/click",
         [](Body &b, const Request &) -> Answer {
           double x = b.number("x"), y = b.number("y");
           if (b.ok()) vtos_click(x, y);
           return {};
         }},
        {"/api/scroll",
         [](Body &b, const Request &) -> Answer {
           auto amount = b.integer("amount", std::nullopt, -10000, 10000);
           bool pixels = b.flag("pixels", false);
           if (b.ok()) vtos_scroll(static_cast<int32_t>(amount), pixels);
           return {};
         }},
        {"/api/key",
         [](Body &b, const Request &) -> Answer {
           auto code = b.integer("keyCode", std::nullopt, 0, 65535);
           bool down = b.flag("down", true);
           auto flags = b.integer("flags", 0, 0, INT64_MAX);
           if (b.ok()) vtos_key(static_cast<int32_t>(code), down, static_cast<uint64_t>(flags));
           return {};
         }},
        {"/api/press",
         [](Body &b, const Request &) -> Answer {
           auto title = b.text("title");
           return b.ok() ? Answer(vtos_press(title.c_str())) : Answer();
         }},
        {"/api/fault",
         [](Body &b, const Request &) -> Answer {
           auto name = b.text("name");
           bool on = b.flag("on", true);
           double seconds = b.number("seconds", 0.0);
           return b.ok() ? Answer(vtos_fault(name.c_str(), on, seconds)) : Answer();
         }},
        // A configuration is the control API's own text; a refusal answers its reason.
        {"/api/configure",
         [](Body &b, const Request &req) -> Answer {
           if (!b.ok()) return {};
           std::string refusal;
           if (!headless::Configuration::shared().configure(req.body.c_str(), &refusal))
             return {400, "configuration refused: " + refusal};
           return Answer(0);
         }},
        // The technician, through the library's injector.
        {"/api/inject/mouse",
         [](Body &b, const Request &) -> Answer {
           double x = b.number("x"), y = b.number("y");
           auto button = b.integer("button", 0, 0, 3);
           bool down = b.flag("down", false);
           auto wheel = b.integer("wheel", 0, -120000, 120000);
           if (!b.ok()) return {};
           auto in = injector();
           if (!in.present()) return {409, "view-only: the host has not loaded the library"};
           in.mouse(x, y, static_cast<int32_t>(button), down, static_cast<int32_t>(wheel));
           return {};
         }},
        {"/api/inject/key",
         [](Body &b, const Request &) -> Answer {
           auto code = b.integer("keyCode", std::nullopt, 0, 65535);
           bool down = b.flag("down", true);
           auto flags = b.integer("flags", 0, 0, INT64_MAX);
           if (!b.ok()) return {};
           auto in = injector();
           if (!in.present()) return {409, "view-only: the host has not loaded the library"};
           in.key(static_cast<int32_t>(code), down, static_cast<uint64_t>(flags));
           return {};
         }},
    };
    return *table;
  }

  static void live(Reply &reply) {
    if (!LiveFeed::shared().reserve())
      return reason(reply, 503, "too many live pages (at most " + std::to_string(LiveFeed::kMaxSubscribers) + ")");
    struct Release {
      ~Release() { LiveFeed::shared().release(); }
    } release;
    LiveFeed::Subscriber subscriber;
    if (!reply.beginStream("text/event-stream", {{"Cache-Control", "no-store"}})) return;
    auto write = [&](const std::string &text) { return reply.write(text); };
    try {
      while (subscriber.next(write, kLiveWait)) {
      }
    } catch (...) {
    }
  }

  std::string token_;
  HttpServer http_;
};

std::mutex serveMutex; // one start or stop at a time
// Guarded by serveMutex. A Server must be stopped before it is destroyed, because destroying a
// thread that is still joinable terminates the process.
std::unique_ptr<Server> running;

void stopAtExit() { stop(); }

// The server must stop at exit before the statics its requests use go, and
// some of those (the desktop's, the standard library's) are made, and
// registered for exit, lazily as requests take new paths; exit handlers run
// last registered first. So the stop is registered again after each of the
// first requests and after the first answer of each status: a few dozen
// entries in all, and stop() is harmless once stopped.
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
