/*
 * Fills the view with a vertical navy gradient, then lays a translucent blue radial glow over it.
 */
#include "panel/GradientBackground.h"

namespace vt {

namespace {
os::gfx::Color rgb(int r, int g, int b, double a) { return os::gfx::Color::sRGB(r / 255.0, g / 255.0, b / 255.0, a); }
} // namespace

void GradientBackground::drawRect(os::gfx::Rect) {
  auto *context = os::gfx::Context::current();
  auto *dc = context ? context->drawingContext() : nullptr;
  if (!dc) return;
  double w = bounds().width(), h = bounds().height();
  if (auto backdrop = os::gfx::Gradient::create(os::gfx::deviceRGB(), {rgb(22, 29, 56, 1), rgb(8, 12, 28, 1)}, {0, 1}))
    dc->drawLinearGradient(*backdrop, {0, h}, {0, 0}, 0);
  // The radius follows the width: a view 560 points wide gets a glow of 403.2 points, fading to
  // alpha 0 at its rim.
  if (auto glow = os::gfx::Gradient::create(os::gfx::deviceRGB(), {rgb(92, 116, 255, 0.2), rgb(92, 116, 255, 0)}, {0, 1}))
    dc->drawRadialGradient(*glow, {w * 0.5, h - 6}, 0, {w * 0.5, h - 6}, 0.72 * w, 0);
}

} // namespace vt
