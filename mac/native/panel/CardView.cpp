/*
 * Draws a translucent rounded card, then a highlight clipped to a thin strip at its top edge.
 */
#include "panel/CardView.h"

namespace vt {

using os::gfx::Color;

void CardView::drawRect(os::gfx::Rect) {
  double w = bounds().width(), h = bounds().height();
  // A stroke is centred on its path, so half a point of inset keeps the 1-point border inside the
  // bounds.
  auto card = os::gfx::Path::roundedRect(bounds().insetBy(0.5, 0.5), 16, 16);
  card.fill(Color::white(1, 0.05));
  card.setLineWidth(1);
  card.stroke(Color::white(1, 0.11));

  auto *context = os::gfx::Context::current();
  auto *dc = context ? context->drawingContext() : nullptr;
  if (!dc) return; // fill and border only
  auto line = os::gfx::Gradient::create(os::gfx::deviceRGB(),
                                        {Color::white(1, 0), Color::white(1, 0.22), Color::white(1, 0)}, {0, 0.5, 1});
  if (!line) return;
  dc->saveGState();
  dc->clipToRect({18, h - 2, w - 36, 1.4});
  dc->drawLinearGradient(*line, {18, 0}, {w - 18, 0}, 0);
  dc->restoreGState();
}

} // namespace vt
