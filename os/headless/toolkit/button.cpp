/*
 * Implements a push button that keeps its state in Impl and draws its own bezel and title. Setters
 * that change the look ask for a redraw, and drawRect then reads the state back, taking the title
 * through attributedTitle() so that missing attributes get defaults. A matching key goes through
 * performClick(), so keyboard and programmatic clicks send the action the same way.
 */
#include "app/violations.h"
#include "app/utf8.h"
#include "os/application.h"
#include "os/controls.h"
#include "events/keys.h"
#include "toolkit/look.h"

namespace os {

struct Button::Impl {
  std::string title;
  // Only the attributes are used from here; the characters are read from title, which
  // setAttributedTitle() keeps in step.
  std::optional<gfx::AttributedString> attributedTitle;
  bool bordered = true;
  BezelStyle bezelStyle = BezelStyle::Rounded;
  gfx::Font font = gfx::Font::system(13);
  std::string keyEquivalent;
};

Button::Button(gfx::Rect frame) : Control(frame), impl_(std::make_unique<Impl>()) {}
Button::~Button() = default;

bool Button::hasAttributedTitle() const { return impl_->attributedTitle.has_value(); }
bool Button::isBordered() const { return impl_->bordered; }
BezelStyle Button::bezelStyle() const { return impl_->bezelStyle; }
gfx::Font Button::font() const { return impl_->font; }
const std::string &Button::keyEquivalent() const { return impl_->keyEquivalent; }

std::shared_ptr<Button> Button::buttonWithTitle(const std::string &title, Action action) {
  headless::MainThreadOnly check;
  auto button = std::make_shared<Button>();
  button->setTitle(title);
  button->setAction(std::move(action));
  return button;
}

const std::string &Button::title() const { return impl_->title; }

void Button::setTitle(const std::string &title) {
  headless::MainThreadOnly check;
  impl_->title = headless::checkedUTF8(title);
  // Drops the earlier styling, so a plain title goes back to the button's font and the default
  // colour.
  impl_->attributedTitle.reset();
  setNeedsDisplay(true);
}

// Defaults are filled in at each call and not stored, so a title without its own colour follows a
// later change of appearance, and one without a font follows setFont().
gfx::AttributedString Button::attributedTitle() const {
  gfx::TextAttributes attributes =
      impl_->attributedTitle ? impl_->attributedTitle->attributes() : gfx::TextAttributes{};
  if (!attributes.font) attributes.font = impl_->font;
  if (!attributes.foregroundColor)
    attributes.foregroundColor = headless::look::labelColor(headless::look::appearanceOf(*this));
  if (!attributes.paragraphStyle)
    attributes.paragraphStyle = gfx::ParagraphStyle{gfx::TextAlignment::Center, gfx::LineBreakMode::TruncatingTail, 1};
  return {impl_->title, attributes};
}

void Button::setAttributedTitle(const gfx::AttributedString &title) {
  headless::MainThreadOnly check;
  impl_->title = headless::checkedUTF8(title.string());
  impl_->attributedTitle = title;
  setNeedsDisplay(true);
}

void Button::setKeyEquivalent(const std::string &key) {
  headless::MainThreadOnly check;
  impl_->keyEquivalent = headless::checkedUTF8(key);
}

void Button::setBordered(bool bordered) {
  headless::MainThreadOnly check;
  impl_->bordered = bordered;
  setNeedsDisplay(true);
}

void Button::setBezelStyle(BezelStyle style) {
  headless::MainThreadOnly check;
  impl_->bezelStyle = style;
  setNeedsDisplay(true);
}

void Button::setFont(const gfx::Font &font) {
  headless::MainThreadOnly check;
  impl_->font = font;
  setNeedsDisplay(true);
}

void Button::performClick() {
  headless::MainThreadOnly check;
  if (!isEnabled()) return;
  // The action may drop the last outside reference to this button; holding one here keeps it alive
  // for the setHighlighted(false) that follows.
  auto keep = weak_from_this().lock();
  setHighlighted(true);
  sendAction();
  setHighlighted(false);
}

bool Button::performKeyEquivalent(const Event &event) {
  if (isHidden() || !isEnabled() || impl_->keyEquivalent.empty()) return false;
  using namespace headless::keys;
  // Shift is let through because it takes part in the characters compared next; Command, Control
  // and Option combinations are never a button's key here.
  if (event.modifierFlags & (CommandFlag | ControlFlag | OptionFlag)) return false;
  if (keyCharacters(event.keyCode, event.modifierFlags) != impl_->keyEquivalent) return false;
  performClick();
  return true;
}

void Button::drawRect(gfx::Rect) {
  bool dark = headless::look::appearanceOf(*this) == Appearance::DarkAqua;
  if (impl_->bordered) {
    // The bezel: a light (Aqua) or grey (DarkAqua) face with a hairline edge,
    // darker while pressed.
    double radius = impl_->bezelStyle == BezelStyle::Rounded ? 6 : 2;
    auto face = gfx::Path::roundedRect(bounds().insetBy(1.5, 1.5), radius, radius);
    gfx::Color fill = dark ? gfx::Color::white(0.42, 1) : gfx::Color::white(1, 1);
    if (isHighlighted()) fill = dark ? gfx::Color::white(0.55, 1) : gfx::Color::white(0.85, 1);
    face.fill(fill);
    face.stroke(gfx::Color::white(0, dark ? 0.4 : 0.18));
  }
  auto text = attributedTitle();
  gfx::Rect area = bounds().insetBy(4, 0);
  // A height of 0 goes in with the available width, and the measured height centres the title:
  // text 16 high in a button 24 high starts at (24 - 16) / 2 = 4.
  double h = text.boundingSize({area.width(), 0}).height;
  text.drawInRect({area.minX(), (area.height() - h) / 2, area.width(), h});
}

} // namespace os
