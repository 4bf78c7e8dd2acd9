#include "windowserver/backing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "drawing/bitmaprows.h"
#include "drawing/framememory.h"
#include "windowserver/painter.h"
#include "windowserver/space.h"

namespace headless {

using os::gfx::Rect;

namespace {
// More dirty rectangles than this are drawn as their union.
constexpr size_t kMaxRects = 8;
// Band memory kept for reuse: a 5K screen's worth (59 MB) and a little.
constexpr size_t kPooledBytes = 64u << 20;
// Bands this large are mapped from the system, so that memory the pool does
// not keep goes back to it at once instead of staying in the allocator's heap.
constexpr size_t kMappedFrom = 1u << 20;
// What a core's cache holds.
constexpr size_t kCachedBytes = 1u << 20;
// cairo's image surfaces hold at most this many pixels on a side.
constexpr int64_t kMaxPixels = 32767;

// Pixel memory of one band, left as it was: its writer fills it.
class BandMemory {
public:
  explicit BandMemory(size_t size) : size_(size) {
    if (size >= kMappedFrom) {
      mapped_ = std::make_unique<FrameMemory>(size);
      data_ = mapped_->data();
    } else {
      heap_.reset(new uint8_t[size]);
      data_ = heap_.get();
    }
  }
  uint8_t *data() { return data_; }
  size_t size() const { return size_; }

private:
  size_t size_;
  uint8_t *data_ = nullptr;
  std::unique_ptr<FrameMemory> mapped_;
  std::unique_ptr<uint8_t[]> heap_;
};

// Band memory comes back here, from whichever thread lets go of the last
// snapshot that showed it, so that steady redrawing reuses it: memory once
// written costs no page faults when written again.
class BandPool {
public:
  static BandPool &shared() {
    static auto *pool = new BandPool; // never destroyed: snapshots may go during exit
    return *pool;
  }

  // At least `size` bytes; the smallest kept block that is no more than a
  // quarter larger, or a new one.
  std::shared_ptr<BandMemory> take(size_t size) {
    std::unique_ptr<BandMemory> memory;
    {
      std::lock_guard lock(mutex_);
      auto best = free_.lower_bound(size);
      if (best != free_.end() && best->first <= size + size / 4) {
        memory = std::move(best->second);
        free_.erase(best);
        bytes_ -= memory->size();
      }
    }
    if (!memory) memory = std::make_unique<BandMemory>(size);
    return std::shared_ptr<BandMemory>(memory.release(),
                                       [](BandMemory *back) { shared().giveBack(std::unique_ptr<BandMemory>(back)); });
  }

private:
  // Memory beyond what the pool keeps is let go, after the lock (the
  // argument outlives the guard).
  void giveBack(std::unique_ptr<BandMemory> memory) {
    std::lock_guard lock(mutex_);
    if (bytes_ + memory->size() > kPooledBytes) return;
    bytes_ += memory->size();
    free_.emplace(memory->size(), std::move(memory));
  }

  std::mutex mutex_;
  std::multimap<size_t, std::unique_ptr<BandMemory>> free_; // by size
  size_t bytes_ = 0;
};

typedef uint32_t Pixels __attribute__((vector_size(32)));

// Whether all `count` pixels of every one of `rows` rows have alpha 255: all
// their bits and-ed keep the alpha byte at 255 only then. On x86-64 it is
// built for AVX2 too, chosen when the processor has it.
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx2", "default")))
#endif
bool opaquePixels(const uint8_t *pixels, int64_t stride, int64_t count, int64_t rows) {
  Pixels all = Pixels{} + 0xFFFFFFFFu;
  uint32_t pixel = 0xFFFFFFFF;
  for (int64_t y = 0; y < rows; ++y) {
    const uint8_t *src = pixels + y * stride;
    int64_t x = 0;
    for (; x + 8 <= count; x += 8) {
      Pixels v;
      std::memcpy(&v, src + x * 4, 32);
      all &= v;
    }
    for (; x < count; ++x) {
      uint32_t one;
      std::memcpy(&one, src + x * 4, 4);
      pixel &= one;
    }
  }
  for (int i = 0; i < 8; ++i) pixel &= all[i];
  return (pixel >> 24) == 0xFF;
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
  drawBands(window, rects);
  return rects;
}

void WindowBacking::drawBands(os::Window &window, const std::vector<Rect> &rects) {
  const int64_t T = Band::rows;
  const int64_t pw = pixelWidth_, ph = pixelHeight_;
  std::shared_ptr<const Surface> before = surface_;
  auto next = before ? std::make_shared<Surface>(*before) : std::make_shared<Surface>();
  if (next->width != pw || next->height != ph) {
    before.reset();
    next->width = pw;
    next->height = ph;
    next->columns = (pw + T - 1) / T;
    next->rows = (ph + T - 1) / T;
    next->bands.assign(static_cast<size_t>(next->rows), nullptr);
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
  // first, the old pixels cannot show; elsewhere the new band starts from
  // them (transparent in a new surface), as a bitmap of the window would.
  const bool replaces = exact && WindowPainter::fillsBackground(window);
  const int64_t stride = pw * 4;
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
    const Band *old = before ? before->bands[static_cast<size_t>(ty)].get() : nullptr;
    auto band = std::make_shared<Band>();
    auto memory = BandPool::shared().take(static_cast<size_t>(stride * h));
    band->pixels = memory->data();
    band->stride = stride;
    band->memory = std::move(memory);
    // The pixels that are not drawn over whole, a run of tiles at a time.
    for (int64_t tx = 0; tx < next->columns;) {
      auto t = touched[static_cast<size_t>(tx)];
      if (t == Covered && replaces) {
        ++tx;
        continue;
      }
      int64_t end = tx + 1;
      while (end < next->columns && !(touched[static_cast<size_t>(end)] == Covered && replaces)) ++end;
      const int64_t x0 = tx * T, bytes = (std::min(pw, end * T) - x0) * 4;
      for (int64_t y = 0; y < h; ++y) {
        uint8_t *dst = band->pixels + y * stride + x0 * 4;
        if (old)
          std::memcpy(dst, old->pixels + y * old->stride + x0 * 4, static_cast<size_t>(bytes));
        else
          std::memset(dst, 0, static_cast<size_t>(bytes));
      }
      tx = end;
    }
    // Columns no rectangle meets keep the old band's opacity (transparent in
    // a new surface); the others are read as they are drawn.
    band->opaque.resize(static_cast<size_t>(next->columns));
    for (int64_t tx = 0; tx < next->columns; ++tx)
      band->opaque[static_cast<size_t>(tx)] =
          touched[static_cast<size_t>(tx)] != Untouched || (old && old->opaque[static_cast<size_t>(tx)]);
    // A band larger than the cache is drawn a few rows at a time, half the
    // cache's worth, so that the rows are still in it when their opacity is
    // read; any other band is drawn whole (each piece asks every view in it
    // to draw again).
    const int64_t piece = stride * h <= static_cast<int64_t>(kCachedBytes)
                              ? T
                              : std::clamp<int64_t>(static_cast<int64_t>(kCachedBytes / 2) / stride, 1, T);
    bool drawn = true;
    for (int64_t y = top; y < top + h; y += piece) {
      const int64_t n = std::min(piece, top + h - y);
      uint8_t *pixels = band->pixels + (y - top) * stride;
      {
        auto rows = bitmapRows(pixels, pw, n, y, ph, scale_);
        if (!rows) {
          drawn = false;
          break;
        }
        os::gfx::Context::Scope scope(rows.get());
        WindowPainter painter(window, *rows);
        // These rows in points; they narrow what is drawn only where their
        // edges are whole pixels in points too.
        Rect inRows{0, static_cast<double>(ph - y - n) / scale_, size_.width, static_cast<double>(n) / scale_};
        for (size_t i = 0; i < rects.size(); ++i) {
          const auto &p = spans[i];
          if (p.x0 >= p.x1 || p.y1 <= y || p.y0 >= y + n) continue;
          Rect part = exact ? intersect(rects[i], inRows) : rects[i];
          if (!part.isEmpty()) painter.paint(part);
        }
        rows->pixels(); // flushed
      }
      for (int64_t tx = 0; tx < next->columns; ++tx) {
        auto &opaque = band->opaque[static_cast<size_t>(tx)];
        if (opaque && touched[static_cast<size_t>(tx)] != Untouched)
          opaque = opaquePixels(pixels + tx * T * 4, stride, std::min(T, pw - tx * T), n);
      }
    }
    if (!drawn) continue;
    next->bands[static_cast<size_t>(ty)] = std::move(band);
  }
  opaque_ = std::all_of(next->bands.begin(), next->bands.end(), [](const auto &b) {
    return b && std::all_of(b->opaque.begin(), b->opaque.end(), [](uint8_t o) { return o != 0; });
  });
  surface_ = std::move(next);
}

} // namespace headless
