#include "panel/GlassButton.h"

namespace vt {

using os::gfx::Color;

GlassButton::GlassButton(os::gfx::Rect frame) : os::Button(frame) { setup(); }

void GlassButton::setup() {
  setBordered(false);
  setBezelStyle(os::BezelStyle::RegularSquare);
  setWantsLayer(true);
  if (auto &l = layer()) {
    l->setCornerRadius(9);
    l->setBackgroundColor(Color::white(1, 0.10));
    l->setBorderWidth(1);
    l->setBorderColor(Color::white(1, 0.12));
  }
}

void GlassButton::setLabel(const std::string &text) {
  os::gfx::TextAttributes attributes;
  attributes.font = os::gfx::Font::system(12.5, os::gfx::FontWeight::Semibold);
  attributes.foregroundColor = Color::white(1, 0.92);
  setAttributedTitle({text, attributes});
}

void GlassButton::updateLayer() {
  os::Button::updateLayer();
  shade();
}

// The button draws its title, so it does not want updateLayer in place of
// drawing, and updateLayer alone would never run: each drawing (a change of
// the highlight redraws the button) sets the shade first.
void GlassButton::drawRect(os::gfx::Rect dirty) {
  shade();
  os::Button::drawRect(dirty);
}

void GlassButton::shade() {
  if (auto &l = layer()) l->setBackgroundColor(Color::white(1, isHighlighted() ? 0.18 : 0.10));
}

} // namespace vt
