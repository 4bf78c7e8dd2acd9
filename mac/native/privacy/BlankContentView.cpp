#include "privacy/BlankContentView.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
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

namespace {

constexpr int kSteps = 4096; // distance steps: far finer than one colour level

// Premultiplied BGRA of a two-colour gradient by distance step.
std::vector<uint32_t> glowTable(const os::gfx::Gradient &glow) {
  const auto &colors = glow.colors();
  const auto &stops = glow.locations();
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
  return table;
}

#if defined(__x86_64__)
// The steps of columns [from, end) of a row, eight at a time with the very
// operations of GlowGrid::stepAt, each written as its colour:
// line[col + shift] = colours[step]. Returns the first column not written.
__attribute__((target("avx2"))) int64_t glowColoursAvx2(float cx, float toStep, float dy2, int64_t from,
                                                        int64_t end, const uint32_t *colours, uint32_t *line,
                                                        int64_t shift) {
  const __m256 half = _mm256_set1_ps(0.5f), cxv = _mm256_set1_ps(cx), dy2v = _mm256_set1_ps(dy2),
               toStepv = _mm256_set1_ps(toStep);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), most = _mm256_set1_epi32(kSteps);
  int64_t col = from;
  for (; col + 8 <= end; col += 8) {
    __m256i c = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(col)), lanes);
    __m256 dx = _mm256_sub_ps(_mm256_add_ps(_mm256_cvtepi32_ps(c), half), cxv);
    __m256 d = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(dx, dx), dy2v));
    __m256i step = _mm256_min_epi32(_mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(d, toStepv), half)), most);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(line + (col + shift)),
                        _mm256_i32gather_epi32(reinterpret_cast<const int *>(colours), step, 4));
  }
  return col;
}

bool hasAvx2() {
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  return has;
}
#endif

// A glow on the pixel grid: the whole pixels of its square, x0 .. x1 and
// y0 .. y1 (y up), and its centre relative to the square's top-left corner.
// Rows of the square count down from y1, columns right from x0.
struct GlowGrid {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int64_t width = 0, height = 0;
  float cx = 0, cy = 0, r = 0, toStep = 0;
  bool mirrored = false; // dx of column c is -dx of column 2 cx - 1 - c

  // False when there is nothing to draw (or too much).
  bool place(const os::gfx::Gradient &glow, os::gfx::Point centre, double radius, double scale) {
    if (glow.colors().size() != 2 || glow.locations().size() != 2 || radius <= 0) return false;
    x0 = std::floor((centre.x - radius) * scale), y0 = std::floor((centre.y - radius) * scale);
    x1 = std::ceil((centre.x + radius) * scale), y1 = std::ceil((centre.y + radius) * scale);
    width = static_cast<int64_t>(x1 - x0), height = static_cast<int64_t>(y1 - y0);
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return false;
    cx = static_cast<float>(centre.x * scale - x0), cy = static_cast<float>(y1 - centre.y * scale);
    r = static_cast<float>(radius * scale), toStep = kSteps / r;
    mirrored = std::floor(cx) == cx;
    return true;
  }

  int stepAt(int64_t col, float dy2) const {
    float dx = static_cast<float>(col) + 0.5f - cx;
    return std::min(static_cast<int>(std::sqrt(dx * dx + dy2) * toStep + 0.5f), kSteps);
  }

  // The columns [from, to) of a row that the circle covers; empty outside it.
  void span(int64_t row, int64_t &from, int64_t &to) const {
    float dy = static_cast<float>(row) + 0.5f - cy;
    from = to = 0;
    if (std::abs(dy) >= r) return;
    float half = std::sqrt(r * r - dy * dy);
    from = std::max<int64_t>(0, static_cast<int64_t>(std::floor(cx - half)));
    to = std::min<int64_t>(width, static_cast<int64_t>(std::ceil(cx + half)));
  }

  // Writes line[col + shift] = colours[step] for the columns [from, to) of a
  // row (the right half mirrored from the left where both lie in that range).
  void fillRow(int64_t row, int64_t from, int64_t to, uint32_t *line, int64_t shift, const uint32_t *colours) const {
    float dy = static_cast<float>(row) + 0.5f - cy;
    float dy2 = dy * dy;
    const int64_t centre = static_cast<int64_t>(cx);
    int64_t end = mirrored ? std::clamp(centre, from, to) : to;
    int64_t col = from;
#if defined(__x86_64__)
    if (from < end && hasAvx2()) col = glowColoursAvx2(cx, toStep, dy2, col, end, colours, line, shift);
#endif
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
      for (int i = 0; i < 4; ++i) line[col + i + shift] = colours[std::min(steps[i], kSteps)];
    }
#endif
    for (; col < end; ++col) line[col + shift] = colours[stepAt(col, dy2)];
    // Column c mirrors 2 centre - 1 - c; those whose mirror lies before
    // `from` are computed.
    const int64_t mirroredTo = mirrored ? std::clamp(2 * centre - from, end, to) : end;
    const int64_t mirror = 2 * centre - 1 + 2 * shift; // line[mirror - i] mirrors line[i]
    for (col = end; col < mirroredTo; ++col) line[col + shift] = line[mirror - (col + shift)];
    for (; col < to; ++col) line[col + shift] = colours[stepAt(col, dy2)];
  }
};

// What source-over gives for a premultiplied pixel over an opaque one, to the
// bit: each channel s + d (255 - sa) / 255, rounded, at most 255.
uint32_t over(uint32_t src, uint32_t dst) {
  uint32_t inverse = 255 - (src >> 24), out = 0xFF000000;
  for (int shift = 0; shift < 24; shift += 8) {
    uint32_t t = ((dst >> shift) & 0xFF) * inverse + 0x80;
    t = (t + (t >> 8)) >> 8;
    out |= std::min<uint32_t>(((src >> shift) & 0xFF) + t, 255) << shift;
  }
  return out;
}

// Whether v (points) is a whole number of pixels at `scale`.
bool wholePixels(double v, double scale) { return std::floor(v * scale) == v * scale; }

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
  GlowGrid grid;
  if (!grid.place(glow, centre, radius, scale)) return;
  const auto table = glowTable(glow);
  const double y1 = grid.y1;
  constexpr int64_t kBand = 32;
  for (int64_t top = 0; top < grid.height; top += kBand) {
    const int64_t rows = std::min(kBand, grid.height - top);
    // The band spans y1 - top - rows to y1 - top on the pixel grid.
    if ((y1 - static_cast<double>(top + rows)) / scale >= within.maxY() ||
        (y1 - static_cast<double>(top)) / scale <= within.minY())
      continue;
    int64_t left = grid.width, right = 0;
    for (int64_t row = top; row < top + rows; ++row) {
      int64_t from, to;
      grid.span(row, from, to);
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
      grid.span(row, from, to);
      grid.fillRow(row, from, to, out + (row - top) * bandWidth, -left, table.data());
    }
    // Rows count down from the square's top (y1); the window's y goes up.
    double bx = grid.x0 + static_cast<double>(left), by = y1 - static_cast<double>(top + rows);
    if (auto image = os::gfx::Image::fromBGRA(bandWidth, rows, std::move(pixels),
                                              {static_cast<double>(bandWidth) / scale, rows / scale}))
      image->drawInRect({bx / scale, by / scale, static_cast<double>(bandWidth) / scale, rows / scale},
                        os::gfx::CompositingOperation::SourceOver, 1.0);
  }
}

// The backdrop runs down the pixel rows, one colour a row: those are taken
// from the gradient drawn once into a strip one point wide, at the same
// pixel centres as across the view. Each row of the layer is that colour,
// with the glow blended over it where the circle covers it, so that every
// pixel is computed and written once and drawn opaque.
void BlankContentView::drawBackdropAndGlow(const os::gfx::Gradient &backdrop, const os::gfx::Gradient &glow,
                                           os::gfx::Size size, os::gfx::Point centre, double radius, double scale,
                                           os::gfx::Rect within, Prepared &prepared) {
  auto *context = os::gfx::Context::current();
  auto *dc = context ? context->drawingContext() : nullptr;
  if (!dc) return;
  within = intersect(within, {{0, 0}, size});
  auto layered = [&] {
    dc->drawLinearGradient(backdrop, {0, size.height}, {0, 0}, 0);
    drawGlow(glow, centre, radius, scale, within);
  };
  if (within.isEmpty()) return;
  if (!(scale > 0) || !wholePixels(size.height, scale) || !wholePixels(within.minX(), scale) ||
      !wholePixels(within.maxX(), scale) || !wholePixels(within.minY(), scale) ||
      !wholePixels(within.maxY(), scale) || size.height * scale > 32767)
    return layered();
  const auto heightPixels = static_cast<int64_t>(size.height * scale);
  auto &backdropRows = prepared.backdropRows;
  if (static_cast<int64_t>(backdropRows.size()) != heightPixels) {
    auto strip = os::gfx::BitmapContext::create({1, size.height}, scale);
    if (!strip || strip->pixelHeight() != heightPixels || !strip->drawingContext()) return layered();
    {
      os::gfx::Context::Scope scope(strip.get());
      strip->drawingContext()->drawLinearGradient(backdrop, {0, size.height}, {0, 0}, 0);
    }
    const uint8_t *p = strip->pixels();
    backdropRows.resize(static_cast<size_t>(heightPixels));
    for (int64_t row = 0; row < heightPixels; ++row)
      std::memcpy(&backdropRows[static_cast<size_t>(row)], p + row * strip->stride(), 4);
  }
  // An opaque backdrop only: a translucent one shows what lies beneath.
  for (uint32_t colour : backdropRows)
    if (colour >> 24 != 0xFF) return layered();

  // The glow's colours by step, indexed into the distinct ones, which are
  // blended over a row's colour whenever it changes.
  GlowGrid grid;
  const bool glows = grid.place(glow, centre, radius, scale);
  auto &distinct = prepared.glowColours;
  auto &indexOf = prepared.glowIndex;
  if (glows && indexOf.empty()) {
    auto table = glowTable(glow);
    indexOf.resize(table.size());
    for (size_t i = 0; i < table.size(); ++i) {
      if (distinct.empty() || distinct.back() != table[i]) distinct.push_back(table[i]);
      indexOf[i] = static_cast<uint16_t>(distinct.size() - 1);
    }
  }
  std::vector<uint32_t> blended(distinct.size()), byStep(indexOf.size());
  uint32_t blendedFor = 0; // the row colour `byStep` holds (never 0: opaque)

  const int64_t left = std::llround(within.minX() * scale), right = std::llround(within.maxX() * scale);
  const int64_t firstRow = std::llround((size.height - within.maxY()) * scale);
  const int64_t lastRow = std::llround((size.height - within.minY()) * scale);
  const int64_t width = right - left;
  // The square's row of a view row (top first) and its column of a pixel column.
  const int64_t rowOffset = heightPixels - static_cast<int64_t>(grid.y1);
  const int64_t colOffset = static_cast<int64_t>(grid.x0);
  constexpr int64_t kRows = 32; // a layer's rows: its pixels stay in the cache until drawn
  for (int64_t top = firstRow; top < lastRow; top += kRows) {
    const int64_t rows = std::min(kRows, lastRow - top);
    std::vector<uint8_t> pixels(static_cast<size_t>(width * rows * 4));
    auto *out = reinterpret_cast<uint32_t *>(pixels.data());
    for (int64_t y = top; y < top + rows; ++y) {
      const uint32_t colour = backdropRows[static_cast<size_t>(y)];
      uint32_t *line = out + (y - top) * width;
      // The glow's columns of the row, if any; the backdrop's colour around them.
      int64_t from = 0, to = 0;
      const int64_t row = y - rowOffset;
      if (glows && row >= 0 && row < grid.height) {
        grid.span(row, from, to);
        from = std::max(from, left - colOffset), to = std::min(to, right - colOffset);
      }
      if (from >= to) {
        std::fill(line, line + width, colour);
        continue;
      }
      std::fill(line, line + (from + colOffset - left), colour);
      std::fill(line + (to + colOffset - left), line + width, colour);
      if (colour != blendedFor) {
        for (size_t i = 0; i < distinct.size(); ++i) blended[i] = over(distinct[i], colour);
        for (size_t i = 0; i < byStep.size(); ++i) byStep[i] = blended[indexOf[i]];
        blendedFor = colour;
      }
      grid.fillRow(row, from, to, line, colOffset - left, byStep.data());
    }
    double x = static_cast<double>(left) / scale, w = static_cast<double>(width) / scale;
    double h = static_cast<double>(rows) / scale, y = size.height - static_cast<double>(top + rows) / scale;
    if (auto image = os::gfx::Image::fromBGRA(width, rows, std::move(pixels), {w, h}))
      image->drawInRect({x, y, w, h}, os::gfx::CompositingOperation::SourceOver, 1.0);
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
  // A window is drawn a band at a time: what does not change between bands
  // is worked out once.
  const os::gfx::Size size = bounds().size;
  if (!layout_ || laidOutFor_ != size) {
    layout_ = layout(size);
    laidOutFor_ = size;
  }
  const Layout &l = *layout_;
  double scale = 1;
  if (auto *w = window())
    if (auto screen = w->screen()) scale = screen->backingScaleFactor();

  auto backdrop = os::gfx::Gradient::create(os::gfx::deviceRGB(), {rgb(22, 29, 56, 1), rgb(5, 7, 18, 1)}, {0, 1});
  auto glow = os::gfx::Gradient::create(os::gfx::deviceRGB(), {rgb(92, 116, 255, 0.22), rgb(92, 116, 255, 0)}, {0, 1});
  if (backdrop && glow)
    drawBackdropAndGlow(*backdrop, *glow, size, l.centre, l.glowRadius, scale, dirty, prepared_);
  else if (backdrop)
    dc->drawLinearGradient(*backdrop, {0, size.height}, {0, 0}, 0);

  // The logo draws inside its square only; the text's glyphs may reach a
  // little past its box.
  if (!logoLoaded_) {
    logo_ = Panel::loadLogo();
    logoLoaded_ = true;
  }
  if (logo_ && !intersect(l.logo, dirty).isEmpty())
    logo_->drawInRect(l.logo, os::gfx::CompositingOperation::SourceOver, 1.0);

  if (!intersect(l.text.insetBy(-l.fontSize, -l.fontSize), dirty).isEmpty()) noticeText(l.fontSize).drawInRect(l.text);
}

} // namespace vt
