#include "windowserver/backing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "windowserver/painter.h"
#include "windowserver/space.h"

namespace headless {

using os::gfx::Rect;

namespace {
// More dirty rectangles than this are drawn as their union.
constexpr size_t kMaxRects = 8;
// Tiles kept for reuse: a 5K screen's worth.
constexpr size_t kPooledTiles = 1024;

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

} // namespace

void WindowBacking::prepare(os::gfx::Size size, double scale) {
  if (bitmap_ && size == size_ && scale == scale_) return;
  size_ = size;
  scale_ = scale;
  bitmap_.reset();
  surface_.reset();
  all_ = true;
  dirty_.clear();
  if (size.width <= 0 || size.height <= 0) return;
  bitmap_ = os::gfx::BitmapContext::create(size, scale);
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
  if (!bitmap_) {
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
  {
    os::gfx::Context::Scope scope(bitmap_.get());
    WindowPainter painter(window, *bitmap_);
    for (const auto &r : rects) painter.paint(r);
  }
  updateTiles(rects);
  return rects;
}

void WindowBacking::updateTiles(const std::vector<Rect> &rects) {
  const int64_t T = Tile::size;
  int64_t pw = bitmap_->pixelWidth(), ph = bitmap_->pixelHeight();
  auto next = surface_ ? std::make_shared<Surface>(*surface_) : std::make_shared<Surface>();
  if (next->width != pw || next->height != ph) {
    next->width = pw;
    next->height = ph;
    next->columns = (pw + T - 1) / T;
    next->rows = (ph + T - 1) / T;
    next->tiles.assign(static_cast<size_t>(next->columns * next->rows), nullptr);
  }
  const uint8_t *pixels = bitmap_->pixels();
  int64_t stride = bitmap_->stride();
  std::vector<bool> done(next->tiles.size(), false);
  std::vector<Tile *> band;    // the tiles of one band being written, by column
  std::vector<uint32_t> alpha; // per column: every pixel's bits and-ed, opaque when the alpha byte stays 255
  for (const auto &r : rects) {
    // The rectangle in pixels, top row first.
    int64_t x0 = std::clamp<int64_t>(std::llround(r.minX() * scale_), 0, pw);
    int64_t x1 = std::clamp<int64_t>(std::llround(r.maxX() * scale_), 0, pw);
    int64_t y0 = std::clamp<int64_t>(std::llround((size_.height - r.maxY()) * scale_), 0, ph);
    int64_t y1 = std::clamp<int64_t>(std::llround((size_.height - r.minY()) * scale_), 0, ph);
    if (x0 >= x1 || y0 >= y1) continue;
    int64_t c0 = x0 / T, c1 = (x1 + T - 1) / T;
    // A band of tile rows at a time, copied row by row across its tiles, so
    // that the bitmap is read in order.
    for (int64_t ty = y0 / T; ty * T < y1; ++ty) {
      band.assign(static_cast<size_t>(c1 - c0), nullptr);
      alpha.assign(band.size(), 0xFFFFFFFF);
      for (int64_t tx = c0; tx < c1; ++tx) {
        size_t index = static_cast<size_t>(ty * next->columns + tx);
        if (done[index]) continue;
        done[index] = true;
        auto tile = TilePool::shared().take();
        band[static_cast<size_t>(tx - c0)] = tile.get();
        next->tiles[index] = std::move(tile);
      }
      int64_t h = std::min(T, ph - ty * T);
      for (int64_t y = 0; y < h; ++y) {
        const uint8_t *row = pixels + (ty * T + y) * stride;
        for (int64_t tx = c0; tx < c1; ++tx) {
          Tile *tile = band[static_cast<size_t>(tx - c0)];
          if (!tile) continue;
          int64_t w = std::min(T, pw - tx * T);
          const uint8_t *src = row + tx * T * 4;
          alpha[static_cast<size_t>(tx - c0)] &= copyPixels(&tile->pixels[static_cast<size_t>(y * T * 4)], src, w);
        }
      }
      for (size_t c = 0; c < band.size(); ++c)
        if (band[c]) band[c]->opaque = (alpha[c] >> 24) == 0xFF;
    }
  }
  opaque_ = std::all_of(next->tiles.begin(), next->tiles.end(), [](const auto &t) { return t && t->opaque; });
  surface_ = std::move(next);
}

} // namespace headless
