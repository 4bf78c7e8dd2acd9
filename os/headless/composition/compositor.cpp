// Composition of the screens' local and capture views from the window
// server's snapshots.
//
// The main thread publishes immutable scenes (windows as tiled surfaces) and
// the damage since the last one. A view is composed lazily by whoever asks for
// it (a capture stream's queue, the control API), under a lock of its own, so
// no thread ever waits for the main thread. Each view keeps a damage log; a
// buffer brings itself up to date by recomposing only the rectangles logged
// since it was last composed. Buffers handed out return to the view's pool
// once their last user lets go, so steady updates reuse memory in place.
#include "composition/compositor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "config/configuration.h"
#include "os/gfx.h"
#include "windowserver/space.h"

namespace headless {

namespace {

using os::gfx::Rect;

// The desktop's own colour where no picture is set (sRGB 58, 90, 140).
constexpr uint8_t kDesktopBlue = 0x8c, kDesktopGreen = 0x5a, kDesktopRed = 0x3a;
constexpr size_t kLogLength = 64;

struct LogEntry {
  uint64_t serial = 0; // the serial this damage led to
  std::vector<Rect> rects; // global display space
  bool full = false;
};

struct ViewState {
  std::mutex composeMutex; // one composition of this view at a time
  // Guarded by State::mutex:
  uint64_t serial = 1;
  std::deque<LogEntry> log;
  std::shared_ptr<const ScreenImage> current;
  // Guarded by poolMutex (taken by buffers coming back from any thread):
  std::mutex poolMutex;
  std::vector<std::unique_ptr<ScreenImage>> spares;
};

// A screen's desktop picture at the screen's pixel size, or its flat colour.
struct DesktopBase {
  std::string path;
  int64_t width = 0, height = 0;
  std::vector<uint8_t> pixels; // empty: the flat colour
};

struct State {
  std::mutex mutex;
  std::map<std::pair<os::displays::DisplayID, int>, std::unique_ptr<ViewState>> views;
  std::shared_ptr<const Scene> scene = std::make_shared<Scene>();
  std::map<int64_t, std::function<void()>> observers;
  int64_t nextToken = 1;
  std::function<void()> screensChanged;

  std::mutex baseMutex;
  std::map<os::displays::DisplayID, std::shared_ptr<const DesktopBase>> bases;
};

State &state() {
  static State *s = new State; // never destroyed: buffers may come back during exit
  return *s;
}

// Under State::mutex.
ViewState &viewState(State &s, os::displays::DisplayID display, ViewKind kind) {
  auto &slot = s.views[{display, static_cast<int>(kind)}];
  if (!slot) slot = std::make_unique<ViewState>();
  return *slot;
}

void logDamage(ViewState &view, std::vector<Rect> rects, bool full) {
  ++view.serial;
  view.log.push_back(LogEntry{view.serial, std::move(rects), full});
  while (view.log.size() > kLogLength) view.log.pop_front();
}

// What a buffer composed at `since` needs to reach the view's serial: the
// logged rectangles, or nullopt when the log does not reach back that far or
// holds a full recomposition.
std::optional<std::vector<Rect>> damageSince(const std::deque<LogEntry> &log, uint64_t since, uint64_t target) {
  std::vector<Rect> rects;
  if (since >= target) return rects;
  if (log.empty() || log.front().serial > since + 1) return std::nullopt;
  for (const auto &entry : log) {
    if (entry.serial <= since) continue;
    if (entry.full) return std::nullopt;
    rects.insert(rects.end(), entry.rects.begin(), entry.rects.end());
  }
  return rects;
}

std::shared_ptr<const DesktopBase> loadBase(const ScreenConfig &screen) {
  auto base = std::make_shared<DesktopBase>();
  base->path = screen.desktopPicture;
  base->width = screen.pixelWidth();
  base->height = screen.pixelHeight();
  if (screen.desktopPicture.empty() || base->width <= 0 || base->height <= 0) return base;
  auto picture = os::gfx::Image::fromFile(screen.desktopPicture);
  if (!picture || picture->size().width <= 0 || picture->size().height <= 0) return base;
  os::gfx::Size points{screen.bounds.width(), screen.bounds.height()};
  auto context = os::gfx::BitmapContext::create(points, screen.scale);
  if (!context || context->pixelWidth() != base->width || context->pixelHeight() != base->height) return base;
  {
    os::gfx::Context::Scope scope(context.get());
    os::gfx::Path::fillRect({{0, 0}, points},
                            os::gfx::Color::sRGB(kDesktopRed / 255.0, kDesktopGreen / 255.0, kDesktopBlue / 255.0, 1));
    // Scaled to fill: the picture covers the screen, cut evenly on the long side.
    auto size = picture->size();
    double factor = std::max(points.width / size.width, points.height / size.height);
    double w = size.width * factor, h = size.height * factor;
    picture->drawInRect({(points.width - w) / 2, (points.height - h) / 2, w, h},
                        os::gfx::CompositingOperation::SourceOver, 1);
  }
  const uint8_t *pixels = context->pixels();
  base->pixels.resize(static_cast<size_t>(base->width * base->height * 4));
  for (int64_t y = 0; y < base->height; ++y)
    std::memcpy(&base->pixels[static_cast<size_t>(y * base->width * 4)], pixels + y * context->stride(),
                static_cast<size_t>(base->width * 4));
  return base;
}

std::shared_ptr<const DesktopBase> desktopBase(const ScreenConfig &screen) {
  auto &s = state();
  std::lock_guard lock(s.baseMutex);
  auto &slot = s.bases[screen.displayID];
  if (!slot || slot->path != screen.desktopPicture || slot->width != screen.pixelWidth() ||
      slot->height != screen.pixelHeight())
    slot = loadBase(screen);
  return slot;
}

// Premultiplied source over an opaque destination.
inline uint8_t over(uint8_t src, uint8_t dst, uint32_t inverse) {
  uint32_t t = dst * inverse + 128;
  return static_cast<uint8_t>(src + ((t + (t >> 8)) >> 8));
}

void blendRow(uint8_t *dst, const uint8_t *src, int64_t count) {
  for (int64_t i = 0; i < count; ++i, dst += 4, src += 4) {
    uint8_t a = src[3];
    if (a == 255) {
      std::memcpy(dst, src, 4);
    } else if (a != 0) {
      uint32_t inverse = 255u - a;
      dst[0] = over(src[0], dst[0], inverse);
      dst[1] = over(src[1], dst[1], inverse);
      dst[2] = over(src[2], dst[2], inverse);
      dst[3] = 255;
    }
  }
}

struct PixelRect {
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  PixelRect meet(const PixelRect &o) const {
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  }
  bool contains(const PixelRect &o) const { return x0 <= o.x0 && y0 <= o.y0 && x1 >= o.x1 && y1 >= o.y1; }
};

// Composes views of one screen from one scene.
class Composer {
public:
  Composer(const ScreenConfig &screen, const Scene &scene, ViewKind kind, const DesktopBase &base, ScreenImage &out)
      : screen_(screen), base_(base), out_(out) {
    for (const auto &layer : scene.windows) {
      if (kind == ViewKind::Capture && !layer.captured) continue;
      if (!layer.surface || layer.surface->width <= 0 || layer.surface->height <= 0) continue;
      Placed placed{&layer, place(layer.frame), std::abs(layer.scale - screen.scale) < 1e-9};
      if (placed.sameScale) { // one to one: the surface's own size
        placed.rect.x1 = placed.rect.x0 + layer.surface->width;
        placed.rect.y1 = placed.rect.y0 + layer.surface->height;
      }
      if (!placed.rect.empty()) layers_.push_back(placed);
    }
  }

  void composeAll() { composePixels(PixelRect{0, 0, out_.width, out_.height}); }

  void compose(const Rect &global) {
    PixelRect r;
    r.x0 = std::floor((global.minX() - screen_.bounds.minX()) * screen_.scale);
    r.y0 = std::floor((global.minY() - screen_.bounds.minY()) * screen_.scale);
    r.x1 = std::ceil((global.maxX() - screen_.bounds.minX()) * screen_.scale);
    r.y1 = std::ceil((global.maxY() - screen_.bounds.minY()) * screen_.scale);
    composePixels(r.meet({0, 0, out_.width, out_.height}));
  }

private:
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

  void composePixels(const PixelRect &r) {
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
        drawTiles(layers_[i], part);
      else
        drawScaled(layers_[i], part);
    }
  }

  void fillBase(const PixelRect &r) {
    size_t rowBytes = static_cast<size_t>((r.x1 - r.x0) * 4);
    for (int64_t y = r.y0; y < r.y1; ++y) {
      uint8_t *dst = &out_.pixels[static_cast<size_t>(y * out_.stride + r.x0 * 4)];
      if (!base_.pixels.empty()) {
        std::memcpy(dst, &base_.pixels[static_cast<size_t>((y * base_.width + r.x0) * 4)], rowBytes);
      } else {
        for (int64_t x = r.x0; x < r.x1; ++x, dst += 4) {
          dst[0] = kDesktopBlue;
          dst[1] = kDesktopGreen;
          dst[2] = kDesktopRed;
          dst[3] = 255;
        }
      }
    }
  }

  // Same scale: the surface's pixels map one to one, tile by tile.
  void drawTiles(const Placed &p, const PixelRect &part) {
    const Surface &surface = *p.layer->surface;
    const int64_t T = Tile::size;
    // The part in the surface's pixels.
    int64_t sx0 = part.x0 - p.rect.x0, sy0 = part.y0 - p.rect.y0;
    int64_t sx1 = part.x1 - p.rect.x0, sy1 = part.y1 - p.rect.y0;
    for (int64_t ty = sy0 / T; ty * T < sy1; ++ty) {
      for (int64_t tx = sx0 / T; tx * T < sx1; ++tx) {
        const auto &held = surface.tiles[static_cast<size_t>(ty * surface.columns + tx)];
        if (!held) continue;
        const Tile &tile = *held;
        int64_t x0 = std::max(sx0, tx * T), x1 = std::min(sx1, (tx + 1) * T);
        int64_t y0 = std::max(sy0, ty * T), y1 = std::min(sy1, (ty + 1) * T);
        for (int64_t y = y0; y < y1; ++y) {
          const uint8_t *src = &tile.pixels[static_cast<size_t>(((y - ty * T) * T + (x0 - tx * T)) * 4)];
          uint8_t *dst = &out_.pixels[static_cast<size_t>((y + p.rect.y0) * out_.stride + (x0 + p.rect.x0) * 4)];
          if (tile.opaque)
            std::memcpy(dst, src, static_cast<size_t>((x1 - x0) * 4));
          else
            blendRow(dst, src, x1 - x0);
        }
      }
    }
  }

  // Another scale (the window has not been redrawn for this screen yet):
  // nearest pixel.
  void drawScaled(const Placed &p, const PixelRect &part) {
    const Surface &surface = *p.layer->surface;
    const int64_t T = Tile::size;
    double fx = double(surface.width) / double(p.rect.x1 - p.rect.x0);
    double fy = double(surface.height) / double(p.rect.y1 - p.rect.y0);
    for (int64_t y = part.y0; y < part.y1; ++y) {
      int64_t sy = std::min<int64_t>(static_cast<int64_t>((y - p.rect.y0 + 0.5) * fy), surface.height - 1);
      uint8_t *dst = &out_.pixels[static_cast<size_t>(y * out_.stride + part.x0 * 4)];
      for (int64_t x = part.x0; x < part.x1; ++x, dst += 4) {
        int64_t sx = std::min<int64_t>(static_cast<int64_t>((x - p.rect.x0 + 0.5) * fx), surface.width - 1);
        const auto &tile = surface.tiles[static_cast<size_t>((sy / T) * surface.columns + sx / T)];
        if (tile) blendRow(dst, &tile->pixels[static_cast<size_t>(((sy % T) * T + sx % T) * 4)], 1);
      }
    }
  }

  const ScreenConfig &screen_;
  const DesktopBase &base_;
  ScreenImage &out_;
  std::vector<Placed> layers_;
};

// Hands a buffer out; when its last user lets go it goes back to the pool.
std::shared_ptr<const ScreenImage> handOut(ViewState &view, std::unique_ptr<ScreenImage> buffer) {
  return std::shared_ptr<const ScreenImage>(buffer.release(), [&view](const ScreenImage *image) {
    std::unique_ptr<ScreenImage> back(const_cast<ScreenImage *>(image));
    std::lock_guard lock(view.poolMutex);
    if (view.spares.size() < 2) view.spares.push_back(std::move(back));
  });
}

} // namespace

Compositor &Compositor::shared() {
  static Compositor *c = new Compositor;
  return *c;
}

std::shared_ptr<const ScreenImage> Compositor::image(os::displays::DisplayID display, ViewKind kind) {
  auto screen = Configuration::shared().screen(display);
  if (!screen) return nullptr;
  int64_t width = screen->pixelWidth(), height = screen->pixelHeight();
  auto &s = state();
  ViewState *view;
  {
    std::lock_guard lock(s.mutex);
    view = &viewState(s, display, kind);
  }
  std::lock_guard compose(view->composeMutex);

  uint64_t target;
  std::shared_ptr<const ScreenImage> current;
  std::shared_ptr<const Scene> scene;
  std::deque<LogEntry> log;
  {
    std::lock_guard lock(s.mutex);
    target = view->serial;
    current = view->current;
    if (current && current->serial == target && current->width == width && current->height == height)
      return current;
    scene = s.scene;
    log = view->log;
  }

  // A spare of the right size, else a copy of the current view, else a new one.
  std::unique_ptr<ScreenImage> buffer;
  {
    std::lock_guard lock(view->poolMutex);
    for (auto &spare : view->spares) {
      if (spare->width != width || spare->height != height) continue;
      if (!buffer || spare->serial > buffer->serial) std::swap(buffer, spare);
    }
    std::erase(view->spares, nullptr);
  }
  bool currentFits = current && current->width == width && current->height == height;
  std::optional<std::vector<Rect>> damage;
  if (buffer) damage = damageSince(log, buffer->serial, target);
  if (!damage && currentFits) {
    if (!buffer) buffer = std::make_unique<ScreenImage>();
    *buffer = *current;
    damage = damageSince(log, current->serial, target);
  }
  if (!buffer) {
    buffer = std::make_unique<ScreenImage>();
    buffer->width = width;
    buffer->height = height;
    buffer->stride = width * 4;
    buffer->pixels.resize(static_cast<size_t>(buffer->stride * height));
  }

  auto base = desktopBase(*screen);
  Composer composer(*screen, *scene, kind, *base, *buffer);
  if (damage) {
    for (const auto &rect : *damage) composer.compose(rect);
  } else {
    composer.composeAll();
  }
  buffer->serial = target;

  auto image = handOut(*view, std::move(buffer));
  {
    std::lock_guard lock(s.mutex);
    std::swap(view->current, current); // the old one is let go below, outside the lock
    view->current = image;
  }
  return image;
}

uint64_t Compositor::serial(os::displays::DisplayID display, ViewKind kind) {
  if (!Configuration::shared().screen(display)) return 0;
  auto &s = state();
  std::lock_guard lock(s.mutex);
  return viewState(s, display, kind).serial;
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

namespace {

void tellObservers() {
  std::vector<std::function<void()>> observers;
  {
    std::lock_guard lock(state().mutex);
    for (auto &[token, fn] : state().observers) observers.push_back(fn);
  }
  for (auto &fn : observers) fn();
}

} // namespace

void Compositor::configurationChanged(const Config &, const Config &) { invalidate(); }

void Compositor::invalidate() {
  auto config = Configuration::shared().config();
  auto &s = state();
  std::function<void()> handler;
  {
    std::lock_guard lock(s.mutex);
    for (const auto &screen : config.screens)
      for (auto kind : {ViewKind::Local, ViewKind::Capture}) logDamage(viewState(s, screen.displayID, kind), {}, true);
    handler = s.screensChanged;
  }
  if (handler) handler();
  tellObservers();
}

void Compositor::publish(std::shared_ptr<const Scene> scene, const std::vector<Damage> &damage) {
  auto config = Configuration::shared().config();
  auto &s = state();
  bool changed = false;
  {
    std::lock_guard lock(s.mutex);
    s.scene = std::move(scene);
    for (const auto &screen : config.screens) {
      for (auto kind : {ViewKind::Local, ViewKind::Capture}) {
        std::vector<Rect> rects;
        for (const auto &d : damage) {
          if (kind == ViewKind::Capture && !d.captured) continue;
          Rect common = intersect(d.rect, screen.bounds);
          if (!common.isEmpty()) rects.push_back(common);
        }
        if (rects.empty()) continue;
        logDamage(viewState(s, screen.displayID, kind), std::move(rects), false);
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
