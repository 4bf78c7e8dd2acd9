// Graphics contexts: the thread's current context and bitmap contexts over
// cairo image surfaces.
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "drawing/backend.h"
#include "drawing/bitmaprows.h"
#include "drawing/clip.h"
#include "drawing/framememory.h"

namespace os::gfx {

namespace {

thread_local Context *currentContext = nullptr;

// cairo's image surfaces hold at most this many pixels on a side.
constexpr int64_t maxPixels = 32767;

// Saves and restores of the cairo context, kept balanced: a view that
// restores more often than it saved cannot pop the compositor's state, and
// restore() drops whatever a view left saved.
class StateStack {
public:
  explicit StateStack(cairo_t *cr) : cr_(cr) {}
  void save() {
    cairo_save(cr_);
    ++depth_;
  }
  void restore() {
    int floor = marks_.empty() ? 0 : marks_.back();
    if (depth_ <= floor) return;
    cairo_restore(cr_);
    --depth_;
  }
  void pushMark() {
    marks_.push_back(depth_ + 1);
    save();
  }
  void popMark() {
    if (marks_.empty()) return;
    int mark = marks_.back();
    marks_.pop_back();
    while (depth_ >= mark) {
      cairo_restore(cr_);
      --depth_;
    }
  }

private:
  cairo_t *cr_;
  int depth_ = 0;
  std::vector<int> marks_; // depth of each translateAndClip's own save
};

class CairoDrawingContext : public DrawingContext {
public:
  CairoDrawingContext(cairo_t *cr, StateStack &states) : cr_(cr), states_(states) {}
  void saveGState() override { states_.save(); }
  void restoreGState() override { states_.restore(); }
  void clipToRect(Rect rect) override {
    cairo_rectangle(cr_, rect.minX(), rect.minY(), rect.width(), rect.height());
    cairo_clip(cr_);
  }
  void drawLinearGradient(const Gradient &gradient, Point start, Point end, uint32_t options) override {
    detail::drawLinearGradient(cr_, gradient, start, end, options);
  }
  void drawRadialGradient(const Gradient &gradient, Point startCenter, double startRadius, Point endCenter,
                          double endRadius, uint32_t options) override {
    detail::drawRadialGradient(cr_, gradient, startCenter, startRadius, endCenter, endRadius, options);
  }

private:
  cairo_t *cr_;
  StateStack &states_;
};

class CairoBitmapContext : public BitmapContext {
public:
  // `originY`: the pixel row, counted from the surface's top, of the points'
  // origin (the surface's height but for a band of a taller bitmap).
  CairoBitmapContext(cairo_surface_t *surface, double scale, bool withDrawingContext, double originY)
      : surface_(surface), cr_(cairo_create(surface)), states_(cr_) {
    // Points, origin at the bottom-left, y up.
    cairo_translate(cr_, 0, originY);
    cairo_scale(cr_, scale, -scale);
    if (withDrawingContext) drawing_ = std::make_unique<CairoDrawingContext>(cr_, states_);
  }
  ~CairoBitmapContext() override {
    if (currentContext == this) currentContext = nullptr;
    drawing_.reset();
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }

  DrawingContext *drawingContext() override { return drawing_.get(); }
  cairo_t *cairo() { return cr_; }
  int64_t pixelWidth() const override { return cairo_image_surface_get_width(surface_); }
  int64_t pixelHeight() const override { return cairo_image_surface_get_height(surface_); }
  int64_t stride() const override { return cairo_image_surface_get_stride(surface_); }
  const uint8_t *pixels() override {
    cairo_surface_flush(surface_);
    return cairo_image_surface_get_data(surface_);
  }
  void translateAndClip(Point origin, Size size) {
    states_.pushMark();
    cairo_translate(cr_, origin.x, origin.y);
    cairo_rectangle(cr_, 0, 0, size.width, size.height);
    cairo_clip(cr_);
  }
  void restore() { states_.popMark(); }

private:
  cairo_surface_t *surface_;
  cairo_t *cr_;
  StateStack states_;
  std::unique_ptr<CairoDrawingContext> drawing_;
};

// Bitmaps of a few megabytes and more (a window on a large screen) live in
// frame memory, mapped straight from the system on huge pages where it has
// them, so that a new window's first draw takes a few page faults instead of
// one per 4 KB.
constexpr size_t kMappedFrom = 4 << 20;

cairo_surface_t *createSurface(int width, int height) {
  int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
  size_t size = static_cast<size_t>(std::max(stride, 0)) * static_cast<size_t>(height);
  if (size < kMappedFrom) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  std::unique_ptr<headless::FrameMemory> memory;
  try {
    memory = std::make_unique<headless::FrameMemory>(size);
  } catch (const std::bad_alloc &) {
    return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  }
  // Frame memory comes zeroed: the bitmap starts transparent, as cairo's own does.
  cairo_surface_t *surface =
      cairo_image_surface_create_for_data(memory->data(), CAIRO_FORMAT_ARGB32, width, height, stride);
  static cairo_user_data_key_t key;
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
      cairo_surface_set_user_data(surface, &key, memory.get(),
                                  [](void *m) { delete static_cast<headless::FrameMemory *>(m); }) ==
          CAIRO_STATUS_SUCCESS) {
    memory.release(); // the surface owns it now
    return surface;
  }
  cairo_surface_destroy(surface);
  return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
}

} // namespace

Context *Context::current() { return currentContext; }

Context::Scope::Scope(Context *context) : previous_(currentContext) { currentContext = context; }
Context::Scope::~Scope() { currentContext = previous_; }

std::unique_ptr<BitmapContext> BitmapContext::create(Size size, double scale, bool withDrawingContext) {
  if (!(scale > 0) || !std::isfinite(scale) || !std::isfinite(size.width) || !std::isfinite(size.height))
    return nullptr;
  int64_t w = std::max<int64_t>(0, std::llround(size.width * scale));
  int64_t h = std::max<int64_t>(0, std::llround(size.height * scale));
  if (w > maxPixels || h > maxPixels) return nullptr;
  cairo_surface_t *surface = createSurface(static_cast<int>(w), static_cast<int>(h));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  return std::make_unique<CairoBitmapContext>(surface, scale, withDrawingContext, static_cast<double>(h));
}

} // namespace os::gfx

namespace headless {

std::unique_ptr<os::gfx::BitmapContext> bitmapRows(uint8_t *pixels, int64_t width, int64_t rows, int64_t top,
                                                   int64_t height, double scale) {
  if (width <= 0 || rows <= 0 || width > os::gfx::maxPixels || rows > os::gfx::maxPixels) return nullptr;
  int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, static_cast<int>(width));
  if (stride != width * 4) return nullptr;
  cairo_surface_t *surface = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, static_cast<int>(width),
                                                                 static_cast<int>(rows), stride);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  return std::make_unique<os::gfx::CairoBitmapContext>(surface, scale, true, static_cast<double>(height - top));
}

// Every bitmap context is the desktop's own; another kind has nothing to clip.
void translateAndClip(os::gfx::BitmapContext &context, os::gfx::Point origin, os::gfx::Size size) {
  if (auto *bitmap = dynamic_cast<os::gfx::CairoBitmapContext *>(&context)) bitmap->translateAndClip(origin, size);
}

void restoreClip(os::gfx::BitmapContext &context) {
  if (auto *bitmap = dynamic_cast<os::gfx::CairoBitmapContext *>(&context)) bitmap->restore();
}

} // namespace headless

namespace os::gfx {

namespace detail {

cairo_t *cairoOf(Context *context) {
  auto *cairoContext = dynamic_cast<CairoBitmapContext *>(context);
  return cairoContext ? cairoContext->cairo() : nullptr;
}

cairo_t *currentCairo() { return cairoOf(Context::current()); }

} // namespace detail
} // namespace os::gfx
