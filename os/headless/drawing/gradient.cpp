// Linear and radial gradients over cairo patterns. Colours go to cairo as
// they are (device RGB). cairo extends a gradient on both ends or neither, so
// extending only one end paints with both extended and clips the other away.
#include <algorithm>
#include <cmath>

#include "drawing/backend.h"

namespace os::gfx {

std::shared_ptr<Gradient> Gradient::create(ColorSpace, std::vector<Color> colors, std::vector<double> locations) {
  if (colors.empty()) return nullptr;
  if (locations.empty()) {
    // Evenly spaced from 0 to 1.
    for (size_t i = 0; i < colors.size(); ++i)
      locations.push_back(colors.size() == 1 ? 0 : static_cast<double>(i) / static_cast<double>(colors.size() - 1));
  }
  if (locations.size() != colors.size()) return nullptr;
  return std::make_shared<Gradient>(std::move(colors), std::move(locations));
}

namespace detail {

namespace {

void addStops(cairo_pattern_t *pattern, const Gradient &gradient) {
  const auto &colors = gradient.colors();
  const auto &locations = gradient.locations();
  for (size_t i = 0; i < colors.size() && i < locations.size(); ++i) {
    const Color &c = colors[i];
    cairo_pattern_add_color_stop_rgba(pattern, std::clamp(locations[i], 0.0, 1.0), c.red, c.green, c.blue, c.alpha);
  }
}

// A distance from `p` beyond every corner of the current clip.
double reach(cairo_t *cr, Point p) {
  double x1, y1, x2, y2;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  double r = 1;
  for (double x : {x1, x2})
    for (double y : {y1, y2}) r = std::max(r, std::hypot(x - p.x, y - p.y));
  return r + 1;
}

// Clips to the half plane on the side of `dir` of the line through `p`
// perpendicular to `dir` (a unit vector).
void clipHalfPlane(cairo_t *cr, Point p, Point dir) {
  double r = reach(cr, p);
  Point n{-dir.y, dir.x};
  cairo_new_path(cr);
  cairo_move_to(cr, p.x + n.x * r, p.y + n.y * r);
  cairo_line_to(cr, p.x - n.x * r, p.y - n.y * r);
  cairo_line_to(cr, p.x - n.x * r + dir.x * r, p.y - n.y * r + dir.y * r);
  cairo_line_to(cr, p.x + n.x * r + dir.x * r, p.y + n.y * r + dir.y * r);
  cairo_close_path(cr);
  cairo_clip(cr);
}

cairo_extend_t extendFor(uint32_t options) {
  return (options & (GradientDrawsBeforeStart | GradientDrawsAfterEnd)) ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE;
}

void paintPattern(cairo_t *cr, cairo_pattern_t *pattern) {
  cairo_set_source(cr, pattern);
  cairo_paint(cr);
  cairo_pattern_destroy(pattern);
}

// A gradient that runs along the device's y axis has one colour per pixel
// row. cairo computes a gradient at every pixel, which takes a tenth of a
// second for a 5K screen; this computes the rows once, at the same pixel
// centres, into a narrow strip and tiles the strip across them. False when
// the gradient does not run so.
bool drawRowGradient(cairo_t *cr, const Gradient &gradient, Point start, Point end, cairo_extend_t extend) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  if (m.xy != 0 || m.yx != 0 || start.x != end.x) return false;
  double sx = start.x, sy = start.y, ex = end.x, ey = end.y;
  cairo_user_to_device(cr, &sx, &sy);
  cairo_user_to_device(cr, &ex, &ey);
  double x1, y1, x2, y2;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  cairo_user_to_device(cr, &x1, &y1);
  cairo_user_to_device(cr, &x2, &y2);
  double top = std::floor(std::min(y1, y2)), bottom = std::ceil(std::max(y1, y2));
  if (!(bottom - top >= 1)) return true;  // nothing to paint
  if (bottom - top > 32767) return false; // taller than any bitmap: the general way
  constexpr int kStripWidth = 64; // wide enough for pixman to tile it by rows
  cairo_surface_t *strip = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kStripWidth, static_cast<int>(bottom - top));
  cairo_t *rows = cairo_create(strip);
  cairo_pattern_t *pattern = cairo_pattern_create_linear(0, sy - top, 0, ey - top);
  addStops(pattern, gradient);
  cairo_pattern_set_extend(pattern, extend);
  cairo_set_operator(rows, CAIRO_OPERATOR_SOURCE);
  paintPattern(rows, pattern);
  cairo_destroy(rows);
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_source_surface(cr, strip, 0, top);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_REPEAT);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(strip);
  return true;
}

} // namespace

void drawLinearGradient(cairo_t *cr, const Gradient &gradient, Point start, Point end, uint32_t options) {
  double length = std::hypot(end.x - start.x, end.y - start.y);
  if (!(length > 0)) return;
  Point dir{(end.x - start.x) / length, (end.y - start.y) / length};
  cairo_save(cr);
  bool before = options & GradientDrawsBeforeStart, after = options & GradientDrawsAfterEnd;
  if (before && !after) clipHalfPlane(cr, end, {-dir.x, -dir.y});
  if (after && !before) clipHalfPlane(cr, start, dir);
  if (!drawRowGradient(cr, gradient, start, end, extendFor(options))) {
    cairo_pattern_t *pattern = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
    addStops(pattern, gradient);
    cairo_pattern_set_extend(pattern, extendFor(options));
    paintPattern(cr, pattern);
  }
  cairo_restore(cr);
}

void drawRadialGradient(cairo_t *cr, const Gradient &gradient, Point startCenter, double startRadius,
                        Point endCenter, double endRadius, uint32_t options) {
  startRadius = std::max(0.0, startRadius);
  endRadius = std::max(0.0, endRadius);
  cairo_pattern_t *pattern =
      cairo_pattern_create_radial(startCenter.x, startCenter.y, startRadius, endCenter.x, endCenter.y, endRadius);
  addStops(pattern, gradient);
  cairo_pattern_set_extend(pattern, extendFor(options));
  cairo_save(cr);
  bool before = options & GradientDrawsBeforeStart, after = options & GradientDrawsAfterEnd;
  if (!after) {
    // Nothing lies beyond the end: with the start circle inside the end
    // circle that is the outside of the end circle (which also bounds the
    // extension before the start), else the outside of both circles' box.
    // Clipping to it also spares computing the gradient there, its main cost.
    bool nested = std::hypot(endCenter.x - startCenter.x, endCenter.y - startCenter.y) + startRadius <= endRadius;
    cairo_new_path(cr);
    if (nested || before) {
      cairo_arc(cr, endCenter.x, endCenter.y, endRadius, 0, 2 * M_PI);
    } else {
      double x0 = std::min(startCenter.x - startRadius, endCenter.x - endRadius);
      double y0 = std::min(startCenter.y - startRadius, endCenter.y - endRadius);
      double x1 = std::max(startCenter.x + startRadius, endCenter.x + endRadius);
      double y1 = std::max(startCenter.y + startRadius, endCenter.y + endRadius);
      cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    }
    cairo_clip(cr);
  }
  if (after && !before && startRadius > 0) {
    double r = reach(cr, startCenter);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_rectangle(cr, startCenter.x - r, startCenter.y - r, 2 * r, 2 * r);
    cairo_new_sub_path(cr);
    cairo_arc(cr, startCenter.x, startCenter.y, startRadius, 0, 2 * M_PI);
    cairo_clip(cr);
  }
  paintPattern(cr, pattern);
  cairo_restore(cr);
}

} // namespace detail
} // namespace os::gfx
