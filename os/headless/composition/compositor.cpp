// Composition of the screens' local and capture views from the window
// server's snapshots.
//
// The main thread publishes immutable scenes (windows as tiled surfaces) and
// the damage since the last one. Each screen keeps its own state: the
// configuration it is composed for, the latest scene, and per view a serial
// and a damage log. All of it changes together under the screen's lock, so a
// snapshot taken under it is consistent: the serial belongs to exactly that
// configuration and scene. A view is composed lazily by whoever asks for it
// (the control API, a stream that scales), one composition per screen at
// a time and outside the screen's lock, so nobody waits for the main thread
// and no screen waits for another. Capture streams have their own buffers
// composed in the same way (composeInto), so that no view is composed here
// only to be copied there. A buffer brings itself up to date by
// recomposing only the rectangles logged since it was last composed; buffers
// handed out return to the view's pool once their last user lets go. While no
// window that capture leaves out is on a screen, its capture view shows the
// local view's pixels, composed once. Capture views that leave out the
// windows a stream's filter names live in a few slots per screen, keyed by
// the excluded windows that show there; a slot given to another key starts
// over with a new view number.
#include "composition/compositor.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <stop_token>
#include <utility>

#include "composition/blend.h"
#include "composition/desktoppicture.h"
#include "config/configuration.h"
#include "os/dispatch.h"
#include "os/gfx.h"

namespace headless {

PixelRect PixelRect::meet(const PixelRect &o) const {
  return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
}

namespace {

using os::gfx::Rect;
using os::displays::DisplayID;

constexpr size_t kLogLength = 64;
constexpr size_t kSpares = 1;
constexpr size_t kFilteredViews = 4; // per screen
constexpr uint64_t kLocalView = 1, kCaptureView = 2;

std::atomic<uint64_t> nextViewNumber{3};

struct LogEntry {
  uint64_t serial = 0;          // the serial this damage led to
  std::vector<PixelRect> rects; // of the view
  bool full = false;
};

struct View {
  // Guarded by the screen's mutex:
  uint64_t id = 0; // ScreenImage::view
  uint64_t serial = 1;
  std::deque<LogEntry> log;
  std::shared_ptr<const ScreenImage> current;
  // Guarded by poolMutex (taken by buffers coming back from any thread):
  std::mutex poolMutex;
  std::vector<std::unique_ptr<ScreenImage>> spares;
};

// One composition of a screen's views at a time. A capture stream waits for
// its turn so that its stop ends the wait: a stream stopped while others
// compose leaves at once, instead of holding a thread until it has composed
// a frame nobody will get.
class ComposeTurn {
public:
  void lock() {
    std::unique_lock guard(mutex_);
    free_.wait(guard, [&] { return !busy_; });
    busy_ = true;
  }
  // False when `stop` was asked for first, or the deadline passed.
  bool lockUnless(std::stop_token stop, os::dispatch::Deadline deadline) {
    std::unique_lock guard(mutex_);
    if (!free_.wait_until(guard, stop, deadline, [&] { return !busy_; }) || stop.stop_requested()) return false;
    busy_ = true;
    return true;
  }
  void unlock() {
    {
      std::lock_guard guard(mutex_);
      busy_ = false;
    }
    free_.notify_all(); // waiters whose stop came leave; one of the others goes on
  }

private:
  std::mutex mutex_;
  std::condition_variable_any free_;
  bool busy_ = false;
};

// How long a stream waits for its turn before it tries again later.
constexpr double kTurnWait = 2.0;

struct ScreenState {
  ComposeTurn composeMutex; // one composition of this screen's views at a time
  std::shared_ptr<const DesktopPicture> picture; // guarded by composeMutex

  std::mutex mutex; // guards what follows and the views' serials, logs and currents
  bool present = false; // in the configuration
  ScreenConfig config;
  std::shared_ptr<const Scene> scene;
  View views[2];
  // Capture views without some windows, each for the windows of `key`
  // (sorted; empty: the slot is free). Guarded by the mutex; re-keyed only
  // under composeMutex too.
  struct Filtered {
    View view;
    std::vector<int64_t> key;
    uint64_t lastUse = 0;
  } filtered[kFilteredViews];
  uint64_t uses = 0;

  ScreenState() {
    views[0].id = kLocalView;
    views[1].id = kCaptureView;
  }
  View &view(ViewKind kind) { return views[static_cast<int>(kind)]; }
  // Under the mutex: the view with that number, or null.
  View *viewNumbered(uint64_t id) {
    for (auto &v : views)
      if (v.id == id) return &v;
    for (auto &f : filtered)
      if (!f.key.empty() && f.view.id == id) return &f.view;
    return nullptr;
  }
};

struct State {
  std::mutex syncMutex; // one configuration change at a time, taken first

  std::mutex mutex; // guards what follows; taken before a screen's mutex
  bool synced = false;
  std::map<DisplayID, std::unique_ptr<ScreenState>> screens; // never erased: buffers refer to them
  std::shared_ptr<const Scene> scene = std::make_shared<Scene>();
  std::map<int64_t, std::function<void()>> observers;
  int64_t nextToken = 1;
  std::function<void()> screensChanged;

  std::mutex listMutex; // guards windowList alone
  std::vector<ListedWindow> windowList;
};

State &state() {
  static State *s = new State; // never destroyed: buffers may come back during exit
  return *s;
}

// Under the screen's mutex.
void logDamage(View &view, std::vector<PixelRect> rects, bool full) {
  ++view.serial;
  view.log.push_back(LogEntry{view.serial, std::move(rects), full});
  while (view.log.size() > kLogLength) view.log.pop_front();
}

void logFull(ScreenState &screen) {
  for (auto &view : screen.views) logDamage(view, {}, true);
  for (auto &f : screen.filtered)
    if (!f.key.empty()) logDamage(f.view, {}, true);
}

// The windows of `excluding` that show on the screen and would be captured:
// those a filtered view has to leave out. Sorted.
std::vector<int64_t> keyFor(const Scene &scene, const ScreenConfig &screen, const std::vector<int64_t> &excluding) {
  std::vector<int64_t> key;
  for (const auto &w : scene.windows)
    if (w.captured && !intersect(w.frame, screen.bounds).isEmpty() &&
        std::find(excluding.begin(), excluding.end(), w.window) != excluding.end())
      key.push_back(w.window);
  std::sort(key.begin(), key.end());
  key.erase(std::unique(key.begin(), key.end()), key.end());
  return key;
}

// Under the screen's mutex and composeMutex: the filtered view for `key`,
// made from the slot used longest ago when none has it. The image that slot
// held goes to `released`, to be let go outside the lock.
View &filteredView(ScreenState &screen, const std::vector<int64_t> &key, std::shared_ptr<const ScreenImage> &released) {
  ScreenState::Filtered *slot = nullptr;
  for (auto &f : screen.filtered)
    if (f.key == key) slot = &f;
  if (!slot) {
    slot = &screen.filtered[0];
    for (auto &f : screen.filtered)
      if (f.lastUse < slot->lastUse) slot = &f;
    slot->key = key;
    slot->view.id = nextViewNumber++;
    released = std::move(slot->view.current);
    logDamage(slot->view, {}, true); // its pool's buffers show other windows
  }
  slot->lastUse = ++screen.uses;
  return slot->view;
}

// What a buffer composed at `since` needs to reach `target`: the logged
// rectangles, or nullopt when the log does not reach back that far or holds a
// full recomposition.
std::optional<std::vector<PixelRect>> damageSince(const std::deque<LogEntry> &log, uint64_t since, uint64_t target) {
  std::vector<PixelRect> rects;
  if (since == target) return rects;
  if (since > target || log.empty() || log.front().serial > since + 1) return std::nullopt;
  for (const auto &entry : log) {
    if (entry.serial <= since || entry.serial > target) continue;
    if (entry.full) return std::nullopt;
    rects.insert(rects.end(), entry.rects.begin(), entry.rects.end());
  }
  return rects;
}

// A rectangle of the global display space in a screen's pixels, whole pixels
// that touch it.
PixelRect pixelsOf(const ScreenConfig &screen, const Rect &global) {
  PixelRect r;
  r.x0 = static_cast<int64_t>(std::floor((global.minX() - screen.bounds.minX()) * screen.scale));
  r.y0 = static_cast<int64_t>(std::floor((global.minY() - screen.bounds.minY()) * screen.scale));
  r.x1 = static_cast<int64_t>(std::ceil((global.maxX() - screen.bounds.minX()) * screen.scale));
  r.y1 = static_cast<int64_t>(std::ceil((global.maxY() - screen.bounds.minY()) * screen.scale));
  return r.meet({0, 0, screen.pixelWidth(), screen.pixelHeight()});
}

// Whether the capture view shows what the local view does: no window that
// capture leaves out lies on the screen.
bool viewsAlike(const Scene &scene, const ScreenConfig &screen) {
  return std::none_of(scene.windows.begin(), scene.windows.end(), [&](const WindowSnapshot &w) {
    return !w.captured && !intersect(w.frame, screen.bounds).isEmpty();
  });
}

// The places of the scene's windows that may meet `rects` (a screen's
// pixels), back to front; every window when the scene has no index.
std::vector<uint32_t> windowsMeeting(const Scene &scene, const ScreenConfig &screen,
                                     const std::vector<PixelRect> &rects) {
  std::vector<uint32_t> places;
  const auto &windows = scene.windows;
  if (!scene.layout) {
    for (uint32_t i = 0; i < windows.size(); ++i) places.push_back(i);
    return places;
  }
  auto &index = *scene.layout;
  constexpr double C = LayoutIndex::kCell;
  constexpr int64_t kMostCells = 4096; // per window; larger ones are listed everywhere
  std::call_once(index.filled, [&] {
    for (uint32_t i = 0; i < windows.size(); ++i) {
      const Rect &f = windows[i].frame;
      int64_t x0 = static_cast<int64_t>(std::floor(f.minX() / C)), x1 = static_cast<int64_t>(std::floor(f.maxX() / C));
      int64_t y0 = static_cast<int64_t>(std::floor(f.minY() / C)), y1 = static_cast<int64_t>(std::floor(f.maxY() / C));
      if ((x1 - x0 + 1) * (y1 - y0 + 1) > kMostCells) {
        index.everywhere.push_back(i);
        continue;
      }
      for (int64_t cy = y0; cy <= y1; ++cy)
        for (int64_t cx = x0; cx <= x1; ++cx) index.cells[LayoutIndex::cellKey(cx, cy)].push_back(i);
    }
  });
  places = index.everywhere;
  for (const auto &r : rects) {
    if (r.empty()) continue;
    // The rectangle in the global space, a pixel wider on each side.
    double gx0 = screen.bounds.minX() + static_cast<double>(r.x0 - 1) / screen.scale;
    double gy0 = screen.bounds.minY() + static_cast<double>(r.y0 - 1) / screen.scale;
    double gx1 = screen.bounds.minX() + static_cast<double>(r.x1 + 1) / screen.scale;
    double gy1 = screen.bounds.minY() + static_cast<double>(r.y1 + 1) / screen.scale;
    for (int64_t cy = static_cast<int64_t>(std::floor(gy0 / C)); cy <= static_cast<int64_t>(std::floor(gy1 / C)); ++cy)
      for (int64_t cx = static_cast<int64_t>(std::floor(gx0 / C)); cx <= static_cast<int64_t>(std::floor(gx1 / C));
           ++cx)
        if (auto it = index.cells.find(LayoutIndex::cellKey(cx, cy)); it != index.cells.end())
          places.insert(places.end(), it->second.begin(), it->second.end());
  }
  std::sort(places.begin(), places.end());
  places.erase(std::unique(places.begin(), places.end()), places.end());
  return places;
}

// Composes views of one screen from one scene: all of it, or (given the
// rectangles it is to compose) only the windows that may meet them.
class Composer {
public:
  Composer(const ScreenConfig &screen, const Scene &scene, ViewKind kind, const std::vector<int64_t> &excluded,
           const DesktopPicture &base, ScreenImage &out, const std::vector<PixelRect> *only = nullptr)
      : screen_(screen), base_(base), out_(out) {
    std::vector<uint32_t> places;
    if (only) places = windowsMeeting(scene, screen, *only);
    const size_t count = only ? places.size() : scene.windows.size();
    for (size_t n = 0; n < count; ++n) {
      const auto &layer = scene.windows[only ? places[n] : n];
      if (kind == ViewKind::Capture &&
          (!layer.captured || std::binary_search(excluded.begin(), excluded.end(), layer.window)))
        continue;
      if (!layer.surface || layer.surface->width <= 0 || layer.surface->height <= 0) continue;
      Placed placed{&layer, place(layer.frame), std::abs(layer.scale - screen.scale) < 1e-9};
      if (placed.sameScale) { // one to one: the surface's own size
        placed.rect.x1 = placed.rect.x0 + layer.surface->width;
        placed.rect.y1 = placed.rect.y0 + layer.surface->height;
      }
      if (!placed.rect.empty()) layers_.push_back(placed);
    }
  }

  void composeAll() { compose(PixelRect{0, 0, out_.width, out_.height}); }

  void compose(const PixelRect &rect) {
    PixelRect r = rect.meet({0, 0, out_.width, out_.height});
    // A band of rows at a time (as many as a window's bands hold),
    // so that what the layers beneath left is still in the cache when a
    // translucent one is blended over it.
    for (int64_t y = r.y0; y < r.y1; y += kBandRows) composeBand({r.x0, y, r.x1, std::min(y + kBandRows, r.y1)});
  }

private:
  static constexpr int64_t kBandRows = Band::rows;

  void composeBand(const PixelRect &r) {
    if (r.empty()) return;
    // Start at the topmost opaque window that covers the whole rectangle.
    size_t first = 0;
    bool covered = false;
    for (size_t i = layers_.size(); i-- > 0;) {
      const auto &p = layers_[i];
      if (p.layer->opaque && p.sameScale && p.rect.contains(r)) {
        first = i;
        covered = true;
        break;
      }
    }
    if (!covered) fillBase(r);
    for (size_t i = first; i < layers_.size(); ++i) {
      PixelRect part = r.meet(layers_[i].rect);
      if (part.empty()) continue;
      if (layers_[i].sameScale)
        drawBands(layers_[i], part);
      else
        drawScaled(layers_[i], part);
    }
  }

  struct Placed {
    const WindowSnapshot *layer;
    PixelRect rect; // on this screen
    bool sameScale;
  };

  PixelRect place(const Rect &global) const {
    double s = screen_.scale;
    int64_t x = std::llround((global.minX() - screen_.bounds.minX()) * s);
    int64_t y = std::llround((global.minY() - screen_.bounds.minY()) * s);
    return {x, y, x + std::llround(global.width() * s), y + std::llround(global.height() * s)};
  }

  void fillBase(const PixelRect &r) {
    size_t rowBytes = static_cast<size_t>((r.x1 - r.x0) * 4);
    const uint8_t *colour = nullptr; // the first row, filled with the desktop colour
    for (int64_t y = r.y0; y < r.y1; ++y) {
      uint8_t *dst = &out_.pixels[static_cast<size_t>(y * out_.stride + r.x0 * 4)];
      if (!base_.pixels.empty()) {
        std::memcpy(dst, &base_.pixels[static_cast<size_t>((y * base_.width + r.x0) * 4)], rowBytes);
      } else if (colour) {
        std::memcpy(dst, colour, rowBytes);
      } else {
        fillRow(dst, kDesktopBlue, kDesktopGreen, kDesktopRed, r.x1 - r.x0);
        colour = dst;
      }
    }
  }

  // Same scale: the surface's pixels map one to one, a band at a time; each
  // row is copied (or blended) in runs of tiles alike in opacity.
  void drawBands(const Placed &p, const PixelRect &part) {
    const Surface &surface = *p.layer->surface;
    const int64_t T = Band::rows;
    // The part in the surface's pixels.
    int64_t sx0 = part.x0 - p.rect.x0, sy0 = part.y0 - p.rect.y0;
    int64_t sx1 = part.x1 - p.rect.x0, sy1 = part.y1 - p.rect.y0;
    for (int64_t ty = sy0 / T; ty * T < sy1; ++ty) {
      const auto &held = surface.bands[static_cast<size_t>(ty)];
      if (!held) continue;
      const Band &band = *held;
      runs_.clear();
      for (int64_t tx = sx0 / T; tx * T < sx1; ++tx) {
        bool opaque = band.opaque[static_cast<size_t>(tx)] != 0;
        int64_t x0 = std::max(sx0, tx * T), x1 = std::min(sx1, (tx + 1) * T);
        if (!runs_.empty() && runs_.back().opaque == opaque && runs_.back().x1 == x0)
          runs_.back().x1 = x1;
        else
          runs_.push_back({x0, x1, opaque});
      }
      int64_t y0 = std::max(sy0, ty * T), y1 = std::min(sy1, (ty + 1) * T);
      for (int64_t y = y0; y < y1; ++y) {
        const uint8_t *src = band.pixels + (y - ty * T) * band.stride;
        uint8_t *dst = &out_.pixels[static_cast<size_t>((y + p.rect.y0) * out_.stride + p.rect.x0 * 4)];
        for (const auto &run : runs_) {
          if (run.opaque)
            std::memcpy(dst + run.x0 * 4, src + run.x0 * 4, static_cast<size_t>((run.x1 - run.x0) * 4));
          else
            blendRow(dst + run.x0 * 4, src + run.x0 * 4, run.x1 - run.x0);
        }
      }
    }
  }

  // Another scale (the window has not been redrawn for this screen yet):
  // nearest pixel.
  void drawScaled(const Placed &p, const PixelRect &part) {
    const Surface &surface = *p.layer->surface;
    const int64_t T = Band::rows;
    double fx = double(surface.width) / double(p.rect.x1 - p.rect.x0);
    double fy = double(surface.height) / double(p.rect.y1 - p.rect.y0);
    // Each row's pixels are gathered, then blended in one go; a missing band
    // gives transparent pixels, which leave the view as it was.
    row_.resize(static_cast<size_t>((part.x1 - part.x0) * 4));
    for (int64_t y = part.y0; y < part.y1; ++y) {
      int64_t sy = std::min<int64_t>(static_cast<int64_t>((y - p.rect.y0 + 0.5) * fy), surface.height - 1);
      const auto &band = surface.bands[static_cast<size_t>(sy / T)];
      uint8_t *gathered = row_.data();
      if (!band) {
        std::memset(gathered, 0, row_.size());
      } else {
        const uint8_t *src = band->pixels + (sy % T) * band->stride;
        for (int64_t x = part.x0; x < part.x1; ++x, gathered += 4) {
          int64_t sx = std::min<int64_t>(static_cast<int64_t>((x - p.rect.x0 + 0.5) * fx), surface.width - 1);
          std::memcpy(gathered, src + sx * 4, 4);
        }
      }
      blendRow(&out_.pixels[static_cast<size_t>(y * out_.stride + part.x0 * 4)], row_.data(), part.x1 - part.x0);
    }
  }

  struct Run {
    int64_t x0, x1; // the surface's pixels
    bool opaque;
  };

  const ScreenConfig &screen_;
  const DesktopPicture &base_;
  ScreenImage &out_;
  std::vector<Placed> layers_;
  std::vector<uint8_t> row_; // a scaled layer's row of pixels
  std::vector<Run> runs_;     // of the band being drawn
};

// Hands a buffer out; when its last user lets go it goes back to the pool.
std::shared_ptr<const ScreenImage> handOut(View &view, std::unique_ptr<ScreenImage> buffer) {
  return std::shared_ptr<const ScreenImage>(buffer.release(), [&view](const ScreenImage *image) {
    std::unique_ptr<ScreenImage> back(const_cast<ScreenImage *>(image));
    std::lock_guard lock(view.poolMutex);
    if (view.spares.size() < kSpares) view.spares.push_back(std::move(back));
  });
}

// The spare of that size composed last, if any; spares of another size go.
std::unique_ptr<ScreenImage> takeSpare(View &view, int64_t width, int64_t height) {
  std::unique_ptr<ScreenImage> buffer;
  std::vector<std::unique_ptr<ScreenImage>> stale; // unmapped outside the lock
  std::lock_guard lock(view.poolMutex);
  for (auto &spare : view.spares) {
    if (spare->width != width || spare->height != height)
      stale.push_back(std::move(spare));
    else if (!buffer || spare->serial > buffer->serial)
      std::swap(buffer, spare);
  }
  std::erase(view.spares, nullptr);
  return buffer;
}

// Under the screen's composeMutex: its desktop picture for `config`.
const DesktopPicture &pictureFor(ScreenState &screen, const ScreenConfig &config) {
  if (!screen.picture || !screen.picture->fits(config)) {
    screen.picture.reset(); // before the next one is made: one at a time
    screen.picture = loadDesktopPicture(config);
  }
  return *screen.picture;
}

// What one composition works from, taken under the screen's mutex.
struct Snapshot {
  ScreenConfig config;
  std::shared_ptr<const Scene> scene;
  uint64_t serial[2] = {0, 0};
  uint64_t view[2] = {0, 0};
  std::shared_ptr<const ScreenImage> current[2];
  std::deque<LogEntry> log[2];
};

// Composes the local view or one capture view (the plain one, or the one
// without the windows of `excluded`).
class ScreenComposer {
public:
  ScreenComposer(ScreenState &screen, Snapshot &snap, View &capture, std::vector<int64_t> excluded)
      : screen_(screen), snap_(snap), capture_(capture), excluded_(std::move(excluded)) {}

  std::shared_ptr<const ScreenImage> view(ViewKind kind) {
    int k = static_cast<int>(kind);
    int64_t width = snap_.config.pixelWidth(), height = snap_.config.pixelHeight();
    const auto &current = snap_.current[k];
    if (current && current->serial == snap_.serial[k] && current->width == width && current->height == height)
      return current;
    if (kind == ViewKind::Capture && excluded_.empty() && viewsAlike(*snap_.scene, snap_.config))
      return alias(view(ViewKind::Local));
    return compose(kind, width, height);
  }

private:
  View &viewOf(ViewKind kind) { return kind == ViewKind::Local ? screen_.view(ViewKind::Local) : capture_; }

  // The capture view, showing the local view's pixels.
  std::shared_ptr<const ScreenImage> alias(std::shared_ptr<const ScreenImage> local) {
    auto image = std::make_shared<ScreenImage>(*local);
    image->serial = snap_.serial[static_cast<int>(ViewKind::Capture)];
    image->view = kCaptureView;
    image->shares = std::move(local);
    std::shared_ptr<const ScreenImage> handed = image, old;
    {
      std::lock_guard lock(screen_.mutex);
      old = std::exchange(screen_.view(ViewKind::Capture).current, handed);
    }
    return handed;
  }

  std::shared_ptr<const ScreenImage> compose(ViewKind kind, int64_t width, int64_t height) {
    int k = static_cast<int>(kind);
    View &view = viewOf(kind);
    auto source = std::move(snap_.current[k]);
    {
      // The current image goes back to the pool if nobody else holds it, so
      // that it is brought up to date in place; so does a capture view that
      // shows its pixels.
      std::shared_ptr<const ScreenImage> detached[2];
      std::lock_guard lock(screen_.mutex);
      if (view.current == source) detached[0] = std::move(view.current);
      auto &capture = screen_.view(ViewKind::Capture).current;
      if (kind == ViewKind::Local && source && capture && capture->shares == source) detached[1] = std::move(capture);
      auto &seen = snap_.current[static_cast<int>(ViewKind::Capture)];
      if (kind == ViewKind::Local && source && seen && seen->shares == source) seen.reset();
    }
    auto buffer = takeSpare(view, width, height);
    if (!buffer && source && !source->shares && source.use_count() == 1) {
      source.reset();
      buffer = takeSpare(view, width, height);
    }
    std::optional<std::vector<PixelRect>> damage;
    if (buffer) damage = damageSince(snap_.log[k], buffer->serial, snap_.serial[k]);
    if (!buffer) {
      buffer = std::make_unique<ScreenImage>();
      buffer->width = width;
      buffer->height = height;
      buffer->stride = width * 4;
      buffer->pixels = FramePixels(static_cast<size_t>(buffer->stride * height));
      // Copying the image that someone still holds costs less than composing.
      if (source && source->width == width && source->height == height) {
        std::memcpy(buffer->pixels.data(), source->pixels.data(), buffer->pixels.size());
        damage = damageSince(snap_.log[k], source->serial, snap_.serial[k]);
      }
    }
    source.reset();

    Composer composer(snap_.config, *snap_.scene, kind, excluded_, pictureFor(screen_, snap_.config), *buffer,
                      damage ? &*damage : nullptr);
    if (damage) {
      for (const auto &rect : *damage) composer.compose(rect);
    } else {
      composer.composeAll();
    }
    buffer->serial = snap_.serial[k];
    buffer->view = snap_.view[k];
    buffer->bounds = snap_.config.bounds;
    buffer->scale = snap_.config.scale;

    auto image = handOut(view, std::move(buffer));
    std::shared_ptr<const ScreenImage> old;
    {
      std::lock_guard lock(screen_.mutex);
      old = std::exchange(view.current, image); // let go below, outside the lock
    }
    return image;
  }

  ScreenState &screen_;
  Snapshot &snap_;
  View &capture_;
  const std::vector<int64_t> excluded_;
};

// Brings the screens in line with the configuration as it is now. Calls for
// changes that arrive out of order end with the latest configuration all the
// same. Returns whether any view changed, and sets `moved` when screens came,
// went or changed geometry or scale.
bool sync(bool &moved) {
  auto &s = state();
  std::lock_guard sync(s.syncMutex);
  auto config = Configuration::shared().config();
  std::lock_guard lock(s.mutex);
  s.synced = true;
  bool changed = false;
  moved = false;
  std::vector<DisplayID> listed;
  for (const auto &screen : config.screens) {
    listed.push_back(screen.displayID);
    auto &slot = s.screens[screen.displayID];
    if (!slot) slot = std::make_unique<ScreenState>();
    std::lock_guard screenLock(slot->mutex);
    bool geometry = !slot->present || slot->config.bounds != screen.bounds || slot->config.scale != screen.scale;
    bool picture = slot->config.desktopPicture != screen.desktopPicture ||
                   slot->config.desktopPictureOptions != screen.desktopPictureOptions;
    if (!slot->scene) slot->scene = s.scene;
    if (geometry || picture) logFull(*slot);
    moved |= geometry;
    changed |= geometry || picture;
    slot->present = true;
    slot->config = screen;
  }
  for (auto &[id, screen] : s.screens) {
    if (std::find(listed.begin(), listed.end(), id) != listed.end()) continue;
    std::lock_guard screenLock(screen->mutex);
    if (!screen->present) continue;
    screen->present = false;
    logFull(*screen);
    moved = changed = true;
  }
  return changed;
}

void ensureSynced() {
  {
    std::lock_guard lock(state().mutex);
    if (state().synced) return;
  }
  bool moved;
  sync(moved);
}

// The screen with that display id, or null when the desktop has none.
ScreenState *screenState(DisplayID display) {
  ensureSynced();
  auto &s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.screens.find(display);
  return it == s.screens.end() ? nullptr : it->second.get();
}

void tellObservers() {
  std::vector<std::function<void()>> observers;
  {
    std::lock_guard lock(state().mutex);
    for (auto &[token, fn] : state().observers) observers.push_back(fn);
  }
  for (auto &fn : observers) fn();
}

void tellScreensChanged() {
  std::function<void()> handler;
  {
    std::lock_guard lock(state().mutex);
    handler = state().screensChanged;
  }
  if (handler) handler();
}

} // namespace

Compositor &Compositor::shared() {
  static Compositor *c = [] {
    auto *made = new Compositor;
    Configuration::addObserver(
        [made](const Config &before, const Config &after) { made->configurationChanged(before, after); });
    return made;
  }();
  return *c;
}

std::shared_ptr<const ScreenImage> Compositor::image(DisplayID display, ViewKind kind,
                                                     const std::vector<int64_t> &excluding) {
  auto *screen = screenState(display);
  if (!screen) return nullptr;
  std::shared_ptr<const ScreenImage> released; // let go after the locks
  std::lock_guard compose(screen->composeMutex);
  Snapshot snap;
  View *capture = &screen->view(ViewKind::Capture);
  std::vector<int64_t> key;
  {
    std::lock_guard lock(screen->mutex);
    if (!screen->present) return nullptr;
    snap.config = screen->config;
    snap.scene = screen->scene;
    if (kind == ViewKind::Capture && !excluding.empty()) {
      key = keyFor(*snap.scene, snap.config, excluding);
      if (!key.empty()) capture = &filteredView(*screen, key, released);
    }
    View *views[2] = {&screen->view(ViewKind::Local), capture};
    for (int k = 0; k < 2; ++k) {
      snap.serial[k] = views[k]->serial;
      snap.view[k] = views[k]->id;
      snap.current[k] = views[k]->current;
    }
    int64_t width = snap.config.pixelWidth(), height = snap.config.pixelHeight();
    const auto &current = snap.current[static_cast<int>(kind)];
    if (current && current->serial == snap.serial[static_cast<int>(kind)] && current->width == width &&
        current->height == height)
      return current;
    for (int k = 0; k < 2; ++k) snap.log[k] = views[k]->log;
  }
  return ScreenComposer(*screen, snap, *capture, std::move(key)).view(kind);
}

uint64_t Compositor::serial(DisplayID display, ViewKind kind) {
  auto *screen = screenState(display);
  if (!screen) return 0;
  std::lock_guard lock(screen->mutex);
  return screen->present ? screen->view(kind).serial : 0;
}

std::optional<std::vector<PixelRect>> Compositor::changes(DisplayID display, uint64_t view, uint64_t since,
                                                          uint64_t until) {
  auto *screen = screenState(display);
  if (!screen) return std::nullopt;
  std::lock_guard lock(screen->mutex);
  auto *v = screen->viewNumbered(view);
  if (!v) return std::nullopt;
  return damageSince(v->log, since, until);
}

std::optional<ViewStamp> Compositor::captureStamp(DisplayID display, const std::vector<int64_t> &excluding) {
  auto *screen = screenState(display);
  if (!screen) return std::nullopt;
  std::lock_guard lock(screen->mutex);
  if (!screen->present) return std::nullopt;
  ViewStamp stamp;
  stamp.width = screen->config.pixelWidth();
  stamp.height = screen->config.pixelHeight();
  stamp.bounds = screen->config.bounds;
  const View *view = &screen->view(ViewKind::Capture);
  if (!excluding.empty()) {
    auto key = keyFor(*screen->scene, screen->config, excluding);
    if (!key.empty()) {
      // A slot is given to a new key only when composing: until then the
      // view is one still to be made.
      view = nullptr;
      for (const auto &f : screen->filtered)
        if (f.key == key) view = &f.view;
      if (!view) return stamp;
    }
  }
  stamp.view = view->id;
  stamp.serial = view->serial;
  return stamp;
}

Composed Compositor::composeInto(DisplayID display, const std::vector<int64_t> &excluding, ScreenImage &target,
                                 const std::vector<PixelRect> &also, std::stop_token stop) {
  auto *screen = screenState(display);
  if (!screen) return Composed::NoDisplay;
  std::shared_ptr<const ScreenImage> released; // let go after the locks
  if (!screen->composeMutex.lockUnless(stop, os::dispatch::after(kTurnWait))) return Composed::NotNow;
  std::lock_guard compose(screen->composeMutex, std::adopt_lock);
  ScreenConfig config;
  std::shared_ptr<const Scene> scene;
  std::vector<int64_t> key;
  uint64_t id, serial;
  std::optional<std::vector<PixelRect>> damage;
  {
    std::lock_guard lock(screen->mutex);
    if (!screen->present) return Composed::NoDisplay;
    if (screen->config.pixelWidth() != target.width || screen->config.pixelHeight() != target.height)
      return Composed::Resized;
    config = screen->config;
    scene = screen->scene;
    View *view = &screen->view(ViewKind::Capture);
    if (!excluding.empty()) {
      key = keyFor(*scene, config, excluding);
      if (!key.empty()) view = &filteredView(*screen, key, released);
    }
    id = view->id;
    serial = view->serial;
    if (target.view == id) damage = damageSince(view->log, target.serial, serial);
  }
  if (damage) damage->insert(damage->end(), also.begin(), also.end());
  Composer composer(config, *scene, ViewKind::Capture, key, pictureFor(*screen, config), target,
                    damage ? &*damage : nullptr);
  if (damage) {
    for (const auto &rect : *damage) composer.compose(rect); // `also` among them
  } else {
    composer.composeAll();
  }
  target.serial = serial;
  target.view = id;
  target.bounds = config.bounds;
  target.scale = config.scale;
  return Composed::Done;
}

void Compositor::setWindowList(std::vector<ListedWindow> windows) {
  std::lock_guard lock(state().listMutex);
  state().windowList = std::move(windows);
}

std::vector<ListedWindow> Compositor::windowList() {
  std::lock_guard lock(state().listMutex);
  return state().windowList;
}

int64_t Compositor::addObserver(std::function<void()> changed) {
  auto &s = state();
  std::lock_guard lock(s.mutex);
  s.observers[s.nextToken] = std::move(changed);
  return s.nextToken++;
}

void Compositor::removeObserver(int64_t token) {
  std::lock_guard lock(state().mutex);
  state().observers.erase(token);
}

void Compositor::configurationChanged(const Config &before, const Config &after) {
  auto same = [](const ScreenConfig &a, const ScreenConfig &b) {
    return a.displayID == b.displayID && a.bounds == b.bounds && a.scale == b.scale &&
           a.desktopPicture == b.desktopPicture && a.desktopPictureOptions == b.desktopPictureOptions;
  };
  if (std::equal(before.screens.begin(), before.screens.end(), after.screens.begin(), after.screens.end(), same))
    return; // nothing the screens show
  bool moved;
  bool changed = sync(moved);
  if (moved) tellScreensChanged();
  if (changed) tellObservers();
}

void Compositor::invalidate() {
  ensureSynced();
  auto &s = state();
  {
    std::lock_guard lock(s.mutex);
    for (auto &[id, screen] : s.screens) {
      std::lock_guard screenLock(screen->mutex);
      if (screen->present) logFull(*screen);
    }
  }
  tellScreensChanged();
  tellObservers();
}

void Compositor::publish(std::shared_ptr<const Scene> scene, const std::vector<Damage> &damage) {
  ensureSynced();
  auto &s = state();
  bool changed = false;
  {
    std::lock_guard lock(s.mutex);
    s.scene = scene;
    for (auto &[id, screen] : s.screens) {
      std::lock_guard screenLock(screen->mutex);
      screen->scene = scene;
      if (!screen->present) continue;
      for (auto kind : {ViewKind::Local, ViewKind::Capture}) {
        std::vector<PixelRect> rects;
        for (const auto &d : damage) {
          if (kind == ViewKind::Capture && !d.captured) continue;
          PixelRect r = pixelsOf(screen->config, d.rect);
          if (!r.empty()) rects.push_back(r);
        }
        if (rects.empty()) continue;
        // The filtered views take the capture view's damage: what changed
        // beneath a window they leave out is recomposed too.
        if (kind == ViewKind::Capture)
          for (auto &f : screen->filtered)
            if (!f.key.empty()) logDamage(f.view, rects, false);
        logDamage(screen->view(kind), std::move(rects), false);
        changed = true;
      }
    }
  }
  if (changed) tellObservers();
}

void Compositor::setScreensChangedHandler(std::function<void()> handler) {
  std::lock_guard lock(state().mutex);
  state().screensChanged = std::move(handler);
}

} // namespace headless
