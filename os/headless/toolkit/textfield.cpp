/*
 * A text field or label that draws its text with whatever attributes it was given and fills the
 * gaps from its own settings. The plain text is stored in every case; an attributed string is kept
 * beside it for its attributes. Drawing goes through attributedStringValue, which puts the two
 * together on each call, so a changed font, colour or appearance takes effect at the next drawing.
 */
#include "app/violations.h"
#include "app/utf8.h"
#include "os/controls.h"
#include "toolkit/look.h"
#include "toolkit/parts.h"

namespace os {

// `text` is what gets drawn, while `attributed` is set only after setAttributedStringValue. An
// empty `textColor` means that the colour follows the appearance.
struct TextField::Impl {
  std::string text;
  std::optional<gfx::AttributedString> attributed;
  std::optional<gfx::Font> font = gfx::Font::system(13);
  std::optional<gfx::Color> textColor;
  gfx::TextAlignment alignment = gfx::TextAlignment::Natural;
  gfx::LineBreakMode lineBreakMode = gfx::LineBreakMode::Clipping;
  int maximumLines = 1;
  bool editable = false;
  bool selectable = false;
  bool bordered = false;
  bool drawsBackground = false;
  gfx::Color backgroundColor{1, 1, 1, 1};
};

TextField::TextField(gfx::Rect frame) : Control(frame), impl_(std::make_unique<Impl>()) {}
TextField::~TextField() = default;

const std::string &TextField::stringValue() const { return impl_->text; }
bool TextField::hasAttributedString() const { return impl_->attributed.has_value(); }
std::optional<gfx::Font> TextField::font() const { return impl_->font; }
std::optional<gfx::Color> TextField::textColor() const { return impl_->textColor; }
gfx::TextAlignment TextField::alignment() const { return impl_->alignment; }
gfx::LineBreakMode TextField::lineBreakMode() const { return impl_->lineBreakMode; }
int TextField::maximumNumberOfLines() const { return impl_->maximumLines; }
bool TextField::isEditable() const { return impl_->editable; }
void TextField::setEditable(bool editable) { impl_->editable = editable; }
bool TextField::isSelectable() const { return impl_->selectable; }
void TextField::setSelectable(bool selectable) { impl_->selectable = selectable; }
bool TextField::isBordered() const { return impl_->bordered; }
bool TextField::drawsBackground() const { return impl_->drawsBackground; }
gfx::Color TextField::backgroundColor() const { return impl_->backgroundColor; }

std::shared_ptr<TextField> TextField::labelWithString(const std::string &text) {
  headless::MainThreadOnly check;
  auto label = std::make_shared<TextField>();
  label->setStringValue(text);
  return label;
}

std::shared_ptr<TextField> TextField::wrappingLabelWithString(const std::string &text) {
  headless::MainThreadOnly check;
  auto label = labelWithString(text);
  // Set directly rather than through the setters: labelWithString has already asked for the
  // redraw.
  label->impl_->lineBreakMode = gfx::LineBreakMode::WordWrapping;
  label->impl_->maximumLines = 0;
  label->impl_->selectable = true;
  return label;
}

void TextField::setStringValue(const std::string &text) {
  headless::MainThreadOnly check;
  impl_->text = headless::checkedUTF8(text);
  // Plain text drops the earlier attributes, so the field's own font, colour and alignment apply
  // again.
  impl_->attributed.reset();
  setNeedsDisplay(true);
}

void TextField::setAttributedStringValue(const gfx::AttributedString &text) {
  headless::MainThreadOnly check;
  // The checked text is stored apart, since attributedStringValue takes its characters from here
  // and only the attributes from `attributed`.
  impl_->text = headless::checkedUTF8(text.string());
  impl_->attributed = text;
  setNeedsDisplay(true);
}

// Builds the text to draw. An attribute the attributed string carries wins, and the field's
// setting fills in only what is absent: a string with a colour but no font keeps its colour and
// gets the field's font.
gfx::AttributedString TextField::attributedStringValue() const {
  gfx::TextAttributes attributes = impl_->attributed ? impl_->attributed->attributes() : gfx::TextAttributes{};
  if (!attributes.font) attributes.font = impl_->font;
  if (!attributes.foregroundColor) attributes.foregroundColor = headless::effectiveTextColor(*this);
  // The paragraph style is taken as a whole. If the string brings its own, the field's alignment,
  // line break mode and line limit have no effect on it.
  if (!attributes.paragraphStyle)
    attributes.paragraphStyle = gfx::ParagraphStyle{impl_->alignment, impl_->lineBreakMode, impl_->maximumLines};
  return {impl_->text, attributes};
}

void TextField::setFont(std::optional<gfx::Font> font) {
  headless::MainThreadOnly check;
  impl_->font = std::move(font);
  setNeedsDisplay(true);
}

void TextField::setTextColor(std::optional<gfx::Color> color) {
  headless::MainThreadOnly check;
  impl_->textColor = color;
  setNeedsDisplay(true);
}

void TextField::setAlignment(gfx::TextAlignment alignment) {
  headless::MainThreadOnly check;
  impl_->alignment = alignment;
  setNeedsDisplay(true);
}

void TextField::setLineBreakMode(gfx::LineBreakMode mode) {
  headless::MainThreadOnly check;
  impl_->lineBreakMode = mode;
  setNeedsDisplay(true);
}

void TextField::setMaximumNumberOfLines(int lines) {
  headless::MainThreadOnly check;
  impl_->maximumLines = lines;
  setNeedsDisplay(true);
}

void TextField::setBordered(bool bordered) {
  headless::MainThreadOnly check;
  impl_->bordered = bordered;
  setNeedsDisplay(true);
}

void TextField::setDrawsBackground(bool draws) {
  headless::MainThreadOnly check;
  impl_->drawsBackground = draws;
  setNeedsDisplay(true);
}

void TextField::setBackgroundColor(const gfx::Color &color) {
  headless::MainThreadOnly check;
  impl_->backgroundColor = color;
  setNeedsDisplay(true);
}

// Leaves 2 free at the left and right only: a field 100 wide has 96 for its text, starting 2 in.
gfx::Rect TextField::textRect() const { return bounds().insetBy(2, 0); }

// Draws from back to front, background, border, then text, so that the fill cannot cover the
// others. The whole field is drawn whatever rectangle is asked for.
void TextField::drawRect(gfx::Rect) {
  if (impl_->drawsBackground) gfx::Path::rect(bounds()).fill(impl_->backgroundColor);
  if (impl_->bordered) {
    // The inset of 0.5 puts the middle of the line half a unit inside the bounds, so that the
    // stroke is not centred on the very edge.
    auto border = gfx::Path::rect(bounds().insetBy(0.5, 0.5));
    border.stroke(gfx::Color::white(0.5, 0.5));
  }
  attributedStringValue().drawInRect(textRect());
}

// Returns no view for any point, whether or not the field is editable or selectable.
View *TextField::hitTest(gfx::Point) { return nullptr; }

} // namespace os

namespace headless {

// The fallback is looked up at each call and not stored, so a field without a colour of its own
// goes from black to white text when its appearance turns dark.
os::gfx::Color effectiveTextColor(const os::TextField &field) {
  return field.textColor().value_or(look::labelColor(look::appearanceOf(field)));
}

} // namespace headless
