#include "windowserver/backing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "drawing/bitmaprows.h"
#include "windowserver/painter.h"
#include "windowserver/space.h"

namespace headless {

using os::gfx::Rect;

namespace {
// More dirty rectangles than this are drawn as their union.
constexpr size_t kMaxRects = 8;
// Tiles kept for reuse: a 5K screen's worth.
constexpr size_t kPooledTiles = 1024;
// cairo's image surfaces hold at most this many pixels on a side.
constexpr int64_t kMaxPixels = 32767;

// Tiles come back here, from whichever thread lets go of the last snapshot
// that showed them, so that steady redrawing reuses their memory.
class TilePool {
public:
  static TilePool &shared() {
    static auto *pool = new TilePool; // never destroyed: snapshots may go during exit
    return *pool;
  }

  // A tile whose pixels are left as they were; the caller writes them.
  std::shared_ptr<Tile> take() {
    std::unique_ptr<Tile> tile;
    {
      std::lock_guard lock(mutex_);
      if (!free_.empty()) {
        tile = std::move(free_.back());
        free_.pop_back();
      }
    }
    if (!tile) {
      tile = std::make_unique<Tile>();
      tile->pixels.resize(static_cast<size_t>(Tile::size * Tile::size * 4));
    }
    return std::shared_ptr<Tile>(tile.release(), [](Tile *back) { shared().giveBack(std::unique_ptr<Tile>(back)); });
  }

private:
  void giveBack(std::unique_ptr<Tile> tile) {
    std::lock_guard lock(mutex_);
    if (free_.size() < kPooledTiles) free_.push_back(std::move(tile));
  }

  std::mutex mutex_;
  std::vector<std::unique_ptr<Tile>> free_;
};

typedef uint32_t Pixels __attribute__((vector_size(32)));

// Copies `count` pixels and returns all their bits and-ed (the alpha byte
// stays 255 only when every pixel is opaque), reading each pixel once. On
// x86-64 it is built for AVX2 too, chosen when the processor has it.
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx2", "default")))
#endif
uint32_t copyPixels(uint8_t *dst, const uint8_t *src, int64_t count) {
  Pixels all = Pixels{} + 0xFFFFFFFFu;
  int64_t x = 0;
  for (; x + 8 <= count; x += 8) {
    Pixels v;
    std::memcpy(&v, src + x * 4, 32);
    std::memcpy(dst + x * 4, &v, 32);
    all &= v;
  }
  uint32_t pixel = 0xFFFFFFFF;
  for (int i = 0; i < 8; ++i) pixel &= all[i];
  for (; x < count; ++x) {
    uint32_t one;
    std::memcpy(&one, src + x * 4, 4);
    std::memcpy(dst + x * 4, &one, 4);
    pixel &= one;
  }
  return pixel;
}

// The band being drawn, as wide as the widest window drawn so far on this
// thread; its bytes are written before they are read.
std::vector<uint8_t, UninitializedAllocator<uint8_t>> &scratchBand() {
  thread_local std::vector<uint8_t, UninitializedAllocator<uint8_t>> band;
  return band;
}

// Whether multiples of 1 / scale come out whole again at that scale, so that a
// rectangle of whole pixels stays one in points.
bool exactScale(double scale) {
  int exponent;
  return std::frexp(scale, &exponent) == 0.5;
}

} // namespace

void WindowBacking::prepare(os::gfx::Size size, double scale) {
  if (pixelWidth_ > 0 && size == size_ && scale == scale_) return;
  size_ = size;
  scale_ = scale;
  pixelWidth_ = pixelHeight_ = 0;
  surface_.reset();
  all_ = true;
  dirty_.clear();
  if (!(size.width > 0) || !(size.height > 0) || !(scale > 0) || !std::isfinite(scale) ||
      !std::isfinite(size.width) || !std::isfinite(size.height))
    return;
  int64_t w = std::llround(size.width * scale), h = std::llround(size.height * scale);
  if (w <= 0 || h <= 0 || w > kMaxPixels || h > kMaxPixels) return;
  pixelWidth_ = w;
  pixelHeight_ = h;
}

void WindowBacking::invalidate(Rect rect) {
  if (all_ || rect.isEmpty()) return;
  dirty_.push_back(rect);
  if (dirty_.size() > kMaxRects) {
    Rect all;
    for (const auto &r : dirty_) all = unite(all, r);
    dirty_ = {all};
  }
}

std::vector<Rect> WindowBacking::draw(os::Window &window) {
  if (pixelWidth_ <= 0) {
    if (!surface_) surface_ = std::make_shared<Surface>();
    all_ = false;
    dirty_.clear();
    return {};
  }
  Rect whole{{0, 0}, size_};
  std::vector<Rect> rects;
  if (all_ || !surface_) {
    rects.push_back(whole);
  } else {
    for (const auto &r : dirty_) {
      // Whole pixels, so that nothing at the edges is drawn half.
      double x0 = std::floor(r.minX() * scale_) / scale_, y0 = std::floor(r.minY() * scale_) / scale_;
      double x1 = std::ceil(r.maxX() * scale_) / scale_, y1 = std::ceil(r.maxY() * scale_) / scale_;
      Rect aligned = intersect({x0, y0, x1 - x0, y1 - y0}, whole);
      if (!aligned.isEmpty()) rects.push_back(aligned);
    }
  }
  all_ = false;
  dirty_.clear();
  if (rects.empty()) return rects;
  drawTiles(window, rects);
  return rects;
}

void WindowBacking::drawTiles(os::Window &window, const std::vector<Rect> &rects) {
  const int64_t T = Tile::size;
  const int64_t pw = pixelWidth_, ph = pixelHeight_;
  std::shared_ptr<const Surface> before = surface_;
  auto next = before ? std::make_shared<Surface>(*before) : std::make_shared<Surface>();
  if (next->width != pw || next->height != ph) {
    before.reset();
    next->width = pw;
    next->height = ph;
    next->columns = (pw + T - 1) / T;
    next->rows = (ph + T - 1) / T;
    next->tiles.assign(static_cast<size_t>(next->columns * next->rows), nullptr);
  }
  // The rectangles in pixels, top row first.
  struct Span {
    int64_t x0, x1, y0, y1;
  };
  std::vector<Span> spans;
  int64_t firstRow = ph, lastRow = 0;
  for (const auto &r : rects) {
    Span p{std::clamp<int64_t>(std::llround(r.minX() * scale_), 0, pw),
           std::clamp<int64_t>(std::llround(r.maxX() * scale_), 0, pw),
           std::clamp<int64_t>(std::llround((size_.height - r.maxY()) * scale_), 0, ph),
           std::clamp<int64_t>(std::llround((size_.height - r.minY()) * scale_), 0, ph)};
    spans.push_back(p);
    if (p.x0 >= p.x1 || p.y0 >= p.y1) continue;
    firstRow = std::min(firstRow, p.y0);
    lastRow = std::max(lastRow, p.y1);
  }
  const bool exact = exactScale(scale_);
  // Where one rectangle covers a whole tile and the background is filled
  // first, the tile's old pixels cannot show; elsewhere the band starts from
  // them (transparent in a new surface), as a bitmap of the window would.
  const bool replaces = exact && WindowPainter::fillsBackground(window);
  auto &band = scratchBand();
  const int64_t bandStride = pw * 4;
  if (band.size() < static_cast<size_t>(bandStride * T)) band.resize(static_cast<size_t>(bandStride * T));
  enum : uint8_t { Untouched, Touched, Covered };
  std::vector<uint8_t> touched(static_cast<size_t>(next->columns));
  for (int64_t ty = firstRow / T; ty * T < lastRow; ++ty) {
    const int64_t top = ty * T, h = std::min(T, ph - top);
    std::fill(touched.begin(), touched.end(), Untouched);
    bool any = false;
    for (const auto &p : spans) {
      if (p.x0 >= p.x1 || p.y1 <= top || p.y0 >= top + h) continue;
      any = true;
      bool allRows = p.y0 <= top && p.y1 >= top + h;
      for (int64_t tx = p.x0 / T; tx * T < p.x1; ++tx) {
        bool all = allRows && p.x0 <= tx * T && p.x1 >= std::min(pw, (tx + 1) * T);
        auto &t = touched[static_cast<size_t>(tx)];
        t = std::max<uint8_t>(t, all ? Covered : Touched);
      }
    }
    if (!any) continue;
    for (int64_t tx = 0; tx < next->columns; ++tx) {
      auto t = touched[static_cast<size_t>(tx)];
      if (t == Untouched || (t == Covered && replaces)) continue;
      const Tile *old = before ? before->tiles[static_cast<size_t>(ty * next->columns + tx)].get() : nullptr;
      const int64_t w = std::min(T, pw - tx * T);
      for (int64_t y = 0; y < h; ++y) {
        uint8_t *dst = band.data() + y * bandStride + tx * T * 4;
        if (old)
          std::memcpy(dst, &old->pixels[static_cast<size_t>(y * T * 4)], static_cast<size_t>(w * 4));
        else
          std::memset(dst, 0, static_cast<size_t>(w * 4));
      }
    }
    {
      auto rows = bitmapRows(band.data(), pw, h, top, ph, scale_);
      if (!rows) continue;
      os::gfx::Context::Scope scope(rows.get());
      WindowPainter painter(window, *rows);
      // The band in points; it narrows what is drawn only where its edges
      // are whole pixels in points too.
      Rect inBand{0, static_cast<double>(ph - top - h) / scale_, size_.width, static_cast<double>(h) / scale_};
      for (size_t i = 0; i < rects.size(); ++i) {
        const auto &p = spans[i];
        if (p.x0 >= p.x1 || p.y1 <= top || p.y0 >= top + h) continue;
        Rect part = exact ? intersect(rects[i], inBand) : rects[i];
        if (!part.isEmpty()) painter.paint(part);
      }
      rows->pixels(); // flushed
    }
    for (int64_t tx = 0; tx < next->columns; ++tx) {
      if (touched[static_cast<size_t>(tx)] == Untouched) continue;
      auto tile = TilePool::shared().take();
      const int64_t w = std::min(T, pw - tx * T);
      uint32_t alpha = 0xFFFFFFFF;
      for (int64_t y = 0; y < h; ++y)
        alpha &= copyPixels(&tile->pixels[static_cast<size_t>(y * T * 4)], band.data() + y * bandStride + tx * T * 4, w);
      tile->opaque = (alpha >> 24) == 0xFF;
      next->tiles[static_cast<size_t>(ty * next->columns + tx)] = std::move(tile);
    }
  }
  opaque_ = std::all_of(next->tiles.begin(), next->tiles.end(), [](const auto &t) { return t && t->opaque; });
  surface_ = std::move(next);
}

} // namespace headless
