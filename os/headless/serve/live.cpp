#include "serve/live.h"

#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/systemlog.h"
#include "capture/stream.h"
#include "composition/compositor.h"
#include "events/cursor.h"
#include "os/application.h"
#include "windowserver/delivery.h"
#include "windowserver/space.h"
#include "windowserver/windowserver.h"

namespace headless::serve {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t kTile = 256;          // pixels on a side of a tile sent
constexpr int kQuality = 80;            // JPEG quality of the tiles
constexpr size_t kMostLines = 100;      // new log lines or events per message
constexpr auto kMinInterval = std::chrono::milliseconds(15); // about 60 messages a second at most

// Wakes subscribers; the observers bump `generation`.
struct Hub {
  std::mutex mutex;
  std::condition_variable cv;
  uint64_t generation = 0;
  std::mutex watchMutex; // one registration at a time; taken before no other lock
  int64_t compositorToken = 0, cursorToken = 0;
};

Hub &hub() {
  static Hub *h = new Hub; // never destroyed: observers may run during exit
  return *h;
}

// A JPEG of the rectangle of a BGRA image.
bool encodeJpeg(tjhandle handle, const ScreenImage &image, int64_t x, int64_t y, int64_t w, int64_t h,
                std::string &out) {
  const uint8_t *source = image.pixels.data();
  if (!source) return false;
  source += y * image.stride + x * 4;
  unsigned char *jpeg = nullptr;
  unsigned long size = 0;
  int failed = tjCompress2(handle, source, static_cast<int>(w), static_cast<int>(image.stride), static_cast<int>(h),
                           TJPF_BGRA, &jpeg, &size, TJSAMP_420, kQuality, TJFLAG_FASTDCT);
  if (!failed) out = base64(jpeg, size);
  tjFree(jpeg);
  return !failed;
}

struct ViewSeen {
  uint64_t view = 0, serial = 0; // the image's view and serial last sent
};

struct ScreenSeen {
  os::displays::DisplayID displayID = 0;
  ViewSeen views[2];
};

} // namespace

struct LiveFeed::Subscriber::State {
  tjhandle jpeg = tjInitCompress();
  uint64_t generation = ~uint64_t{0}; // of the hub, when last looked
  Clock::time_point lastSent{};
  nlohmann::json screens;             // as last sent
  std::vector<ScreenSeen> seen;
  std::optional<os::gfx::Point> cursor;
  int64_t deliveredSeen = -1, logSeen = -1;
  nlohmann::json windows;
  int64_t keyWindow = -1;
  nlohmann::json capturing, running; // as last sent
  int64_t keepAlive = 0;
};

LiveFeed &LiveFeed::shared() {
  static LiveFeed *f = new LiveFeed; // never destroyed: server threads may outlive statics
  return *f;
}

bool LiveFeed::reserve() {
  int n = subscribers_.load();
  do {
    if (n >= kMaxSubscribers) return false;
  } while (!subscribers_.compare_exchange_weak(n, n + 1));
  if (n == 0) watch(true);
  return true;
}

void LiveFeed::release() {
  if (subscribers_.fetch_sub(1) == 1) watch(false);
}

void LiveFeed::watch(bool on) {
  auto &h = hub();
  std::lock_guard lock(h.watchMutex);
  bool watching = h.compositorToken != 0;
  bool wanted = on || subscribers_.load() > 0;
  if (wanted == watching) return;
  if (wanted) {
    h.compositorToken = Compositor::shared().addObserver([] { LiveFeed::shared().changed(); });
    h.cursorToken = Cursor::shared().addObserver([] { LiveFeed::shared().changed(); });
  } else {
    Compositor::shared().removeObserver(h.compositorToken);
    Cursor::shared().removeObserver(h.cursorToken);
    h.compositorToken = h.cursorToken = 0;
  }
}

void LiveFeed::changed() {
  auto &h = hub();
  {
    std::lock_guard lock(h.mutex);
    ++h.generation;
  }
  h.cv.notify_all();
}

void LiveFeed::stop(bool stopping) {
  stopping_ = stopping;
  changed();
}

LiveFeed::Subscriber::Subscriber() : state_(new State) {}

LiveFeed::Subscriber::~Subscriber() {
  if (state_->jpeg) tjDestroy(state_->jpeg);
  delete state_;
}

bool LiveFeed::Subscriber::next(const std::function<bool(const std::string &)> &write, int wait) {
  auto &feed = LiveFeed::shared();
  auto &s = *state_;
  if (!s.jpeg) return false;
  // Messages are spaced out, so that a burst of changes goes as one.
  auto earliest = s.lastSent + kMinInterval;
  if (Clock::now() < earliest) std::this_thread::sleep_until(earliest);
  {
    // Events and log lines change without a wake-up, so they are looked at
    // on each timeout too; a still desktop costs a few reads a second.
    auto &h = hub();
    std::unique_lock lock(h.mutex);
    h.cv.wait_for(lock, std::chrono::milliseconds(wait),
                  [&] { return h.generation != s.generation || feed.stopping(); });
    s.generation = h.generation;
  }
  if (feed.stopping()) return false;

  auto send = [&](const char *event, const nlohmann::json &data) {
    return write(std::string("event: ") + event + "\ndata: " + data.dump(-1, ' ', false,
                 nlohmann::json::error_handler_t::replace) + "\n\n");
  };
  bool sent = false;

  // The screens, and what each view shows that is new to the subscriber.
  auto space = DisplaySpace::current();
  nlohmann::json screens = nlohmann::json::array();
  for (size_t i = 0; i < space.screens().size(); ++i) {
    const auto &c = space.screens()[i];
    screens.push_back({{"index", i},
                       {"displayID", c.displayID},
                       {"bounds", {c.bounds.minX(), c.bounds.minY(), c.bounds.width(), c.bounds.height()}},
                       {"scale", c.scale},
                       {"pixels", {c.pixelWidth(), c.pixelHeight()}}});
  }
  if (screens != s.screens) {
    // A screen that stays as it was keeps what was sent of it: the page keeps its pictures.
    std::vector<ScreenSeen> seen(space.screens().size());
    for (size_t i = 0; i < seen.size(); ++i) {
      seen[i].displayID = space.screens()[i].displayID;
      for (size_t j = 0; j < s.seen.size(); ++j)
        if (s.seen[j].displayID == seen[i].displayID && s.screens[j]["pixels"] == screens[i]["pixels"])
          seen[i] = s.seen[j];
    }
    s.screens = screens;
    s.seen = std::move(seen);
    if (!send("screens", screens)) return false;
    sent = true;
  }
  // The technician's view of a display is what its running capture sends:
  // the capture view without the windows the capture's filter leaves out.
  // Without a capture it is the capture view as a capture would start, and
  // the page says that none runs.
  std::map<os::displays::DisplayID, std::vector<int64_t>> captures;
  for (const auto &stream : runningStreams())
    captures.emplace(stream["displayID"].get<os::displays::DisplayID>(),
                     stream["excludedWindows"].get<std::vector<int64_t>>());
  for (size_t i = 0; i < s.seen.size(); ++i) {
    for (int k = 0; k < 2; ++k) {
      auto kind = static_cast<ViewKind>(k);
      auto &seen = s.seen[i].views[k];
      auto display = s.seen[i].displayID;
      std::vector<int64_t> excluded;
      if (auto it = captures.find(display); kind == ViewKind::Capture && it != captures.end()) excluded = it->second;
      if (kind == ViewKind::Local ? Compositor::shared().serial(display, kind) == seen.serial : [&] {
            auto stamp = Compositor::shared().captureStamp(display, excluded);
            return stamp && stamp->view == seen.view && stamp->serial == seen.serial;
          }())
        continue;
      auto image = Compositor::shared().image(display, kind, excluded);
      if (!image || (image->view == seen.view && image->serial == seen.serial)) continue;
      std::vector<PixelRect> rects;
      if (image->view == seen.view) {
        if (auto known = Compositor::shared().changes(display, image->view, seen.serial, image->serial))
          rects = std::move(*known);
        else
          rects = {PixelRect{0, 0, image->width, image->height}};
      } else {
        rects = {PixelRect{0, 0, image->width, image->height}};
      }
      // The tiles any changed rectangle touches, each sent once.
      int64_t columns = (image->width + kTile - 1) / kTile, rows = (image->height + kTile - 1) / kTile;
      std::vector<bool> touched(static_cast<size_t>(columns * rows));
      PixelRect whole{0, 0, image->width, image->height};
      for (const auto &r : rects) {
        auto m = r.meet(whole);
        if (m.empty()) continue;
        for (int64_t ty = m.y0 / kTile; ty <= (m.y1 - 1) / kTile; ++ty)
          for (int64_t tx = m.x0 / kTile; tx <= (m.x1 - 1) / kTile; ++tx) touched[ty * columns + tx] = true;
      }
      nlohmann::json tiles = nlohmann::json::array();
      // Most of the view changed: one picture of it decodes faster than many.
      if (std::count(touched.begin(), touched.end(), true) * 2 > columns * rows) {
        columns = rows = 1;
        touched.assign(1, true);
      }
      int64_t side = columns == 1 && rows == 1 ? std::max(image->width, image->height) : kTile;
      for (int64_t ty = 0; ty < rows; ++ty) {
        for (int64_t tx = 0; tx < columns; ++tx) {
          if (!touched[ty * columns + tx]) continue;
          int64_t x = tx * side, y = ty * side;
          int64_t w = std::min(side, image->width - x), h = std::min(side, image->height - y);
          std::string jpeg;
          if (!encodeJpeg(s.jpeg, *image, x, y, w, h, jpeg)) continue;
          tiles.push_back({x, y, w, h, std::move(jpeg)});
        }
      }
      seen = {image->view, image->serial};
      if (tiles.empty()) continue;
      if (!send("tiles", {{"screen", i},
                          {"view", k},
                          {"width", image->width},
                          {"height", image->height},
                          {"tiles", std::move(tiles)}}))
        return false;
      sent = true;
    }
  }

  // The pointer, the new events and log lines, the window list.
  nlohmann::json state = nlohmann::json::object();
  auto cursor = Cursor::shared().position();
  if (!s.cursor || s.cursor->x != cursor.x || s.cursor->y != cursor.y) {
    s.cursor = cursor;
    state["cursor"] = {cursor.x, cursor.y};
  }
  auto delivered = Delivery::shared().deliveredAfter(s.deliveredSeen < 0 ? 0 : s.deliveredSeen, kMostLines);
  if (delivered.total != s.deliveredSeen) {
    state["delivered"] = std::move(delivered.entries);
    state["deliveredTotal"] = s.deliveredSeen = delivered.total;
  }
  auto log = SystemLog::shared().recentAfter(s.logSeen < 0 ? 0 : s.logSeen, kMostLines);
  if (log.total != s.logSeen) {
    state["log"] = std::move(log.entries);
    state["logTotal"] = s.logSeen = log.total;
  }
  nlohmann::json windows = nlohmann::json::array();
  for (const auto &w : Compositor::shared().windowList())
    windows.push_back({{"id", w.number},
                       {"title", w.title},
                       {"frame", {w.frame.minX(), w.frame.minY(), w.frame.width(), w.frame.height()}},
                       {"shown", w.onScreen}});
  auto key = WindowServer::shared().keyWindowNumber();
  if (windows != s.windows || key != s.keyWindow) {
    s.windows = windows;
    s.keyWindow = key;
    state["windows"] = std::move(windows);
    state["keyWindow"] = key ? nlohmann::json(key) : nlohmann::json();
  }
  nlohmann::json capturing = nlohmann::json::array();
  for (const auto &[display, excluded] : captures) capturing.push_back(display);
  if (capturing != s.capturing) state["capturing"] = s.capturing = capturing;
  // Whether the desktop's loop runs: once it stopped (the host's session
  // ended), nothing on the main thread answers any more.
  auto app = os::Application::existing();
  nlohmann::json running = app && app->isRunning();
  if (running != s.running) state["running"] = s.running = running;
  if (!state.empty()) {
    if (!send("state", state)) return false;
    sent = true;
  }
  if (sent) {
    s.lastSent = Clock::now();
    s.keepAlive = 0;
  } else if (++s.keepAlive * wait >= 15000) {
    // A comment now and then, so that a page that went away is noticed.
    s.keepAlive = 0;
    if (!write(": still here\n\n")) return false;
  }
  return true;
}

std::string base64(const uint8_t *data, size_t size) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < size; i += 3) {
    uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    out += {digits[v >> 18], digits[(v >> 12) & 63], digits[(v >> 6) & 63], digits[v & 63]};
  }
  if (i + 1 == size) {
    uint32_t v = uint32_t{data[i]} << 16;
    out += {digits[v >> 18], digits[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == size) {
    uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8);
    out += {digits[v >> 18], digits[(v >> 12) & 63], digits[(v >> 6) & 63], '='};
  }
  return out;
}

} // namespace headless::serve
