#include "privacy/BlankContentView.h"

#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "os/screen.h"
#include "os/window.h"
#include "panel/Panel.h"

namespace vt {

namespace {

os::gfx::Color rgb(int r, int g, int b, double a) { return os::gfx::Color::sRGB(r / 255.0, g / 255.0, b / 255.0, a); }

os::gfx::AttributedString noticeText(double fontSize) {
  os::gfx::TextAttributes attributes;
  attributes.font = os::gfx::Font::system(fontSize, os::gfx::FontWeight::Medium);
  attributes.foregroundColor = os::gfx::Color::white(1.0, 0.82);
  os::gfx::ParagraphStyle paragraph;
  paragraph.alignment = os::gfx::TextAlignment::Center;
  attributes.paragraphStyle = paragraph;
  return os::gfx::AttributedString(BlankContentView::notice, attributes);
}

} // namespace

// A radial gradient is costly to draw on a large screen; this computes the
// same values at each pixel centre inside the circle only, from a table of
// the gradient's colours, and draws them unscaled onto the pixel grid. It
// works in bands of rows, each drawn as soon as it is computed (while its
// pixels are still in the cache) and only as wide as the circle is there;
// with the centre on a pixel corner the right half of each row mirrors the
// left.
void BlankContentView::drawGlow(const os::gfx::Gradient &glow, os::gfx::Point centre, double radius, double scale,
                                os::gfx::Rect within) {
  const auto &colors = glow.colors();
  const auto &stops = glow.locations();
  if (colors.size() != 2 || radius <= 0) return;
  double x0 = std::floor((centre.x - radius) * scale), y0 = std::floor((centre.y - radius) * scale);
  double x1 = std::ceil((centre.x + radius) * scale), y1 = std::ceil((centre.y + radius) * scale);
  auto width = static_cast<int64_t>(x1 - x0), height = static_cast<int64_t>(y1 - y0);
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return;

  // Premultiplied BGRA by distance, in steps far finer than one colour level.
  constexpr int kSteps = 4096;
  std::vector<uint32_t> table(kSteps + 1);
  const double span = stops[1] - stops[0];
  for (int i = 0; i <= kSteps; ++i) {
    double t = static_cast<double>(i) / kSteps;
    double k = span > 0 ? std::clamp((t - stops[0]) / span, 0.0, 1.0) : (t < stops[0] ? 0.0 : 1.0);
    const auto &a = colors[0], &b = colors[1];
    double alpha = a.alpha + (b.alpha - a.alpha) * k;
    auto level = [&](double from, double to) {
      return static_cast<uint32_t>(std::lround(std::clamp((from + (to - from) * k) * alpha, 0.0, 1.0) * 255));
    };
    table[i] = level(a.blue, b.blue) | level(a.green, b.green) << 8 | level(a.red, b.red) << 16 |
               static_cast<uint32_t>(std::lround(std::clamp(alpha, 0.0, 1.0) * 255)) << 24;
  }

  // Pixel centres relative to the square's top-left corner.
  const float cx = static_cast<float>(centre.x * scale - x0), cy = static_cast<float>(y1 - centre.y * scale);
  const float r = static_cast<float>(radius * scale), toStep = kSteps / r;
  const bool mirrored = std::floor(cx) == cx; // then dx of column c is -dx of column 2 cx - 1 - c
  auto stepAt = [&](int64_t col, float dy2) {
    float dx = static_cast<float>(col) + 0.5f - cx;
    auto step = static_cast<int>(std::sqrt(dx * dx + dy2) * toStep + 0.5f);
    return table[static_cast<size_t>(std::min(step, kSteps))];
  };
  // The columns [from, to) of a row that the circle covers; empty outside it.
  auto spanOf = [&](int64_t row, int64_t &from, int64_t &to) {
    float dy = static_cast<float>(row) + 0.5f - cy;
    from = to = 0;
    if (std::abs(dy) >= r) return;
    float half = std::sqrt(r * r - dy * dy);
    from = std::max<int64_t>(0, static_cast<int64_t>(std::floor(cx - half)));
    to = std::min<int64_t>(width, static_cast<int64_t>(std::ceil(cx + half)));
  };

  constexpr int64_t kBand = 32;
  for (int64_t top = 0; top < height; top += kBand) {
    const int64_t rows = std::min(kBand, height - top);
    // The band spans y1 - top - rows to y1 - top on the pixel grid.
    if ((y1 - static_cast<double>(top + rows)) / scale >= within.maxY() ||
        (y1 - static_cast<double>(top)) / scale <= within.minY())
      continue;
    int64_t left = width, right = 0;
    for (int64_t row = top; row < top + rows; ++row) {
      int64_t from, to;
      spanOf(row, from, to);
      if (from >= to) continue;
      left = std::min(left, from);
      right = std::max(right, to);
    }
    if (left >= right) continue;
    const int64_t bandWidth = right - left;
    std::vector<uint8_t> pixels(static_cast<size_t>(bandWidth * rows * 4), 0);
    auto *out = reinterpret_cast<uint32_t *>(pixels.data());
    for (int64_t row = top; row < top + rows; ++row) {
      int64_t from, to;
      spanOf(row, from, to);
      float dy = static_cast<float>(row) + 0.5f - cy;
      float dy2 = dy * dy;
      uint32_t *line = out + (row - top) * bandWidth - left; // indexed by the square's columns
      int64_t end = mirrored ? std::min(to, static_cast<int64_t>(cx)) : to;
      int64_t col = from;
#if defined(__SSE2__)
      // Four pixels at a time, with the very operations of stepAt.
      const __m128 halfv = _mm_set1_ps(0.5f), cxv = _mm_set1_ps(cx), dy2v = _mm_set1_ps(dy2),
                   toStepv = _mm_set1_ps(toStep);
      for (; col + 4 <= end; col += 4) {
        auto c = static_cast<int>(col);
        __m128 dx = _mm_sub_ps(_mm_add_ps(_mm_cvtepi32_ps(_mm_setr_epi32(c, c + 1, c + 2, c + 3)), halfv), cxv);
        __m128 d = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(dx, dx), dy2v));
        alignas(16) int32_t steps[4];
        _mm_store_si128(reinterpret_cast<__m128i *>(steps), _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(d, toStepv), halfv)));
        for (int i = 0; i < 4; ++i) line[col + i] = table[static_cast<size_t>(std::min(steps[i], kSteps))];
      }
#endif
      for (; col < end; ++col) line[col] = stepAt(col, dy2);
      if (mirrored)
        for (int64_t col = end; col < to; ++col) line[col] = line[2 * static_cast<int64_t>(cx) - 1 - col];
    }
    // Rows count down from the square's top (y1); the window's y goes up.
    double bx = x0 + static_cast<double>(left), by = y1 - static_cast<double>(top + rows);
    if (auto image = os::gfx::Image::fromBGRA(bandWidth, rows, std::move(pixels),
                                              {static_cast<double>(bandWidth) / scale, rows / scale}))
      image->drawInRect({bx / scale, by / scale, static_cast<double>(bandWidth) / scale, rows / scale},
                        os::gfx::CompositingOperation::SourceOver, 1.0);
  }
}

BlankContentView::Layout BlankContentView::layout(os::gfx::Size size) {
  Layout l;
  double w = size.width, h = size.height;
  l.m = std::min(w, h);
  l.centre = {w / 2, h / 2 + 0.06 * h};
  l.glowRadius = 0.45 * l.m;
  double side = std::min(0.22 * l.m, 260.0);
  l.logo = {l.centre.x - side / 2, l.centre.y - side / 2, side, side};
  l.fontSize = std::max(0.018 * l.m, 15.0);
  double textWidth = 0.8 * w;
  double textHeight = noticeText(l.fontSize).boundingSize({textWidth, 200}).height;
  l.text = {l.centre.x - textWidth / 2, l.logo.minY() - 24 - textHeight, textWidth, textHeight};
  return l;
}

void BlankContentView::drawRect(os::gfx::Rect dirty) {
  auto *context = os::gfx::Context::current();
  auto *dc = context ? context->drawingContext() : nullptr;
  if (!dc) return;
  double h = bounds().height();
  Layout l = layout(bounds().size);

  if (auto backdrop = os::gfx::Gradient::create(os::gfx::deviceRGB(), {rgb(22, 29, 56, 1), rgb(5, 7, 18, 1)}, {0, 1}))
    dc->drawLinearGradient(*backdrop, {0, h}, {0, 0}, 0);

  if (auto glow = os::gfx::Gradient::create(os::gfx::deviceRGB(), {rgb(92, 116, 255, 0.22), rgb(92, 116, 255, 0)},
                                            {0, 1})) {
    double scale = 1;
    if (auto *w = window())
      if (auto screen = w->screen()) scale = screen->backingScaleFactor();
    drawGlow(*glow, l.centre, l.glowRadius, scale, dirty);
  }

  if (auto logo = Panel::loadLogo()) logo->drawInRect(l.logo, os::gfx::CompositingOperation::SourceOver, 1.0);

  noticeText(l.fontSize).drawInRect(l.text);
}

} // namespace vt
