#include "privacy/BlankContentView.h"

#include <algorithm>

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

void BlankContentView::drawRect(os::gfx::Rect) {
  auto *context = os::gfx::Context::current();
  auto *dc = context ? context->drawingContext() : nullptr;
  if (!dc) return;
  double h = bounds().height();
  Layout l = layout(bounds().size);

  if (auto backdrop = os::gfx::Gradient::create(os::gfx::deviceRGB(), {rgb(22, 29, 56, 1), rgb(5, 7, 18, 1)}, {0, 1}))
    dc->drawLinearGradient(*backdrop, {0, h}, {0, 0}, 0);

  if (auto glow = os::gfx::Gradient::create(os::gfx::deviceRGB(), {rgb(92, 116, 255, 0.22), rgb(92, 116, 255, 0)},
                                            {0, 1})) {
    // Nothing is painted outside the end circle, so only its square is drawn.
    double r = l.glowRadius;
    dc->saveGState();
    dc->clipToRect({l.centre.x - r, l.centre.y - r, 2 * r, 2 * r});
    dc->drawRadialGradient(*glow, l.centre, 0, l.centre, r, 0);
    dc->restoreGState();
  }

  if (auto logo = Panel::loadLogo()) logo->drawInRect(l.logo, os::gfx::CompositingOperation::SourceOver, 1.0);

  noticeText(l.fontSize).drawInRect(l.text);
}

} // namespace vt
