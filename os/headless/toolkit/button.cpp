#include "app/violations.h"
#include "app/utf8.h"
#include "os/application.h"
#include "os/controls.h"
#include "events/keys.h"
#include "toolkit/look.h"

namespace os {

std::shared_ptr<Button> Button::buttonWithTitle(const std::string &title, Action action) {
  headless::MainThreadOnly check;
  auto button = std::make_shared<Button>();
  button->setTitle(title);
  button->setAction(std::move(action));
  return button;
}

const std::string &Button::title() const { return title_; }

void Button::setTitle(const std::string &title) {
  headless::MainThreadOnly check;
  title_ = headless::checkedUTF8(title);
  attributedTitle_.reset();
  setNeedsDisplay(true);
}

gfx::AttributedString Button::attributedTitle() const {
  gfx::TextAttributes attributes = attributedTitle_ ? attributedTitle_->attributes() : gfx::TextAttributes{};
  if (!attributes.font) attributes.font = font_;
  if (!attributes.foregroundColor)
    attributes.foregroundColor = headless::look::labelColor(headless::look::appearanceOf(*this));
  if (!attributes.paragraphStyle)
    attributes.paragraphStyle = gfx::ParagraphStyle{gfx::TextAlignment::Center, gfx::LineBreakMode::TruncatingTail, 1};
  return {title_, attributes};
}

void Button::setAttributedTitle(const gfx::AttributedString &title) {
  headless::MainThreadOnly check;
  title_ = headless::checkedUTF8(title.string());
  attributedTitle_ = title;
  setNeedsDisplay(true);
}

void Button::setKeyEquivalent(const std::string &key) {
  headless::MainThreadOnly check;
  keyEquivalent_ = headless::checkedUTF8(key);
}

void Button::setBordered(bool bordered) {
  headless::MainThreadOnly check;
  bordered_ = bordered;
  setNeedsDisplay(true);
}

void Button::setBezelStyle(BezelStyle style) {
  headless::MainThreadOnly check;
  bezelStyle_ = style;
  setNeedsDisplay(true);
}

void Button::setFont(const gfx::Font &font) {
  headless::MainThreadOnly check;
  font_ = font;
  setNeedsDisplay(true);
}

void Button::performClick() {
  headless::MainThreadOnly check;
  if (!isEnabled()) return;
  auto keep = weak_from_this().lock();
  setHighlighted(true);
  sendAction();
  setHighlighted(false);
}

bool Button::performKeyEquivalent(const Event &event) {
  if (isHidden() || !isEnabled() || keyEquivalent_.empty()) return false;
  using namespace headless::keys;
  if (event.modifierFlags & (CommandFlag | ControlFlag | OptionFlag)) return false;
  if (keyCharacters(event.keyCode, event.modifierFlags) != keyEquivalent_) return false;
  performClick();
  return true;
}

void Button::drawRect(gfx::Rect) {
  bool dark = headless::look::appearanceOf(*this) == Appearance::DarkAqua;
  if (bordered_) {
    // The bezel: a light (Aqua) or grey (DarkAqua) face with a hairline edge,
    // darker while pressed.
    double radius = bezelStyle_ == BezelStyle::Rounded ? 6 : 2;
    auto face = gfx::Path::roundedRect(bounds().insetBy(1.5, 1.5), radius, radius);
    gfx::Color fill = dark ? gfx::Color::white(0.42, 1) : gfx::Color::white(1, 1);
    if (isHighlighted()) fill = dark ? gfx::Color::white(0.55, 1) : gfx::Color::white(0.85, 1);
    face.fill(fill);
    face.stroke(gfx::Color::white(0, dark ? 0.4 : 0.18));
  }
  auto text = attributedTitle();
  gfx::Rect area = bounds().insetBy(4, 0);
  double h = text.boundingSize({area.width(), 0}).height;
  text.drawInRect({area.minX(), (area.height() - h) / 2, area.width(), h});
}

} // namespace os
