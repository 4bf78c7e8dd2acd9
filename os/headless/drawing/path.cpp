// Rectangles and rounded rectangles, filled and stroked in the current context.
#include <algorithm>

#include "drawing/backend.h"

namespace os::gfx {

namespace {

// Control-point distance of a cubic Bézier quarter ellipse, per unit radius.
constexpr double kappa = 0.5522847498307936;

// Both radii must already be at most half the sides, as roundedRect leaves them, or the straight
// edges would run backwards. A zero radius on either axis gives square corners.
void addPath(cairo_t *cr, Rect r, double rx, double ry) {
  cairo_new_path(cr);
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
    return;
  }
  double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
  double kx = rx * kappa, ky = ry * kappa;
  cairo_move_to(cr, x0 + rx, y0);
  cairo_line_to(cr, x1 - rx, y0);
  // Each corner's control points lie kappa of a radius from the curve's ends, towards the corner.
  // With rx = 10, kx is about 5.52, so this curve leaves x1 - 10 with its first control point at
  // x1 - 4.48.
  cairo_curve_to(cr, x1 - rx + kx, y0, x1, y0 + ry - ky, x1, y0 + ry);
  cairo_line_to(cr, x1, y1 - ry);
  cairo_curve_to(cr, x1, y1 - ry + ky, x1 - rx + kx, y1, x1 - rx, y1);
  cairo_line_to(cr, x0 + rx, y1);
  cairo_curve_to(cr, x0 + rx - kx, y1, x0, y1 - ry + ky, x0, y1 - ry);
  cairo_line_to(cr, x0, y0 + ry);
  cairo_curve_to(cr, x0, y0 + ry - ky, x0 + rx - kx, y0, x0 + rx, y0);
  cairo_close_path(cr);
}

} // namespace

Path Path::rect(Rect rect) {
  Path path;
  path.rect_ = rect;
  return path;
}

Path Path::roundedRect(Rect rect, double radiusX, double radiusY) {
  Path path;
  path.rect_ = rect;
  // A side 30 wide turns a radius of 20 into 15. The inner max keeps the upper bound from going
  // below the lower one, which std::clamp does not allow.
  path.radiusX_ = std::clamp(radiusX, 0.0, std::max(0.0, rect.width() / 2));
  path.radiusY_ = std::clamp(radiusY, 0.0, std::max(0.0, rect.height() / 2));
  return path;
}

void Path::fill(const Color &color) const {
  cairo_t *cr = detail::currentCairo();
  if (!cr) return;
  cairo_save(cr);
  addPath(cr, rect_, radiusX_, radiusY_);
  detail::setSource(cr, color);
  cairo_fill(cr);
  cairo_restore(cr);
}

void Path::stroke(const Color &color) const {
  cairo_t *cr = detail::currentCairo();
  if (!cr) return;
  cairo_save(cr);
  addPath(cr, rect_, radiusX_, radiusY_);
  detail::setSource(cr, color);
  // The line is centred on the outline, so half its width falls outside the rectangle.
  cairo_set_line_width(cr, lineWidth_);
  cairo_stroke(cr);
  cairo_restore(cr);
}

void Path::fillRect(Rect rect, const Color &color) {
  cairo_t *cr = detail::currentCairo();
  if (!cr) return;
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_rectangle(cr, rect.minX(), rect.minY(), rect.width(), rect.height());
  detail::setSource(cr, color);
  // Replaces what is there, alpha included, where fill() blends a translucent colour over it. The
  // restore below brings the previous operator back.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_fill(cr);
  cairo_restore(cr);
}

} // namespace os::gfx
