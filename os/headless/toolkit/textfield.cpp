#include "app/violations.h"
#include "app/utf8.h"
#include "os/controls.h"
#include "toolkit/look.h"

namespace os {

std::shared_ptr<TextField> TextField::labelWithString(const std::string &text) {
  headless::MainThreadOnly check;
  auto label = std::make_shared<TextField>();
  label->setStringValue(text);
  return label;
}

std::shared_ptr<TextField> TextField::wrappingLabelWithString(const std::string &text) {
  headless::MainThreadOnly check;
  auto label = labelWithString(text);
  label->lineBreakMode_ = gfx::LineBreakMode::WordWrapping;
  label->maximumLines_ = 0;
  label->selectable_ = true;
  return label;
}

void TextField::setStringValue(const std::string &text) {
  headless::MainThreadOnly check;
  text_ = headless::checkedUTF8(text);
  attributed_.reset();
  setNeedsDisplay(true);
}

void TextField::setAttributedStringValue(const gfx::AttributedString &text) {
  headless::MainThreadOnly check;
  text_ = headless::checkedUTF8(text.string());
  attributed_ = text;
  setNeedsDisplay(true);
}

gfx::AttributedString TextField::attributedStringValue() const {
  gfx::TextAttributes attributes = attributed_ ? attributed_->attributes() : gfx::TextAttributes{};
  if (!attributes.font) attributes.font = font_;
  if (!attributes.foregroundColor) attributes.foregroundColor = effectiveTextColor();
  if (!attributes.paragraphStyle) attributes.paragraphStyle = gfx::ParagraphStyle{alignment_, lineBreakMode_, maximumLines_};
  return {text_, attributes};
}

void TextField::setFont(std::optional<gfx::Font> font) {
  headless::MainThreadOnly check;
  font_ = std::move(font);
  setNeedsDisplay(true);
}

void TextField::setTextColor(std::optional<gfx::Color> color) {
  headless::MainThreadOnly check;
  textColor_ = color;
  setNeedsDisplay(true);
}

void TextField::setAlignment(gfx::TextAlignment alignment) {
  headless::MainThreadOnly check;
  alignment_ = alignment;
  setNeedsDisplay(true);
}

void TextField::setLineBreakMode(gfx::LineBreakMode mode) {
  headless::MainThreadOnly check;
  lineBreakMode_ = mode;
  setNeedsDisplay(true);
}

void TextField::setMaximumNumberOfLines(int lines) {
  headless::MainThreadOnly check;
  maximumLines_ = lines;
  setNeedsDisplay(true);
}

void TextField::setBordered(bool bordered) {
  headless::MainThreadOnly check;
  bordered_ = bordered;
  setNeedsDisplay(true);
}

void TextField::setDrawsBackground(bool draws) {
  headless::MainThreadOnly check;
  drawsBackground_ = draws;
  setNeedsDisplay(true);
}

void TextField::setBackgroundColor(const gfx::Color &color) {
  headless::MainThreadOnly check;
  backgroundColor_ = color;
  setNeedsDisplay(true);
}

gfx::Color TextField::effectiveTextColor() const {
  return textColor_.value_or(headless::look::labelColor(headless::look::appearanceOf(*this)));
}

gfx::Rect TextField::textRect() const { return bounds().insetBy(2, 0); }

void TextField::drawRect(gfx::Rect) {
  if (drawsBackground_) gfx::Path::rect(bounds()).fill(backgroundColor_);
  if (bordered_) {
    auto border = gfx::Path::rect(bounds().insetBy(0.5, 0.5));
    border.stroke(gfx::Color::white(0.5, 0.5));
  }
  attributedStringValue().drawInRect(textRect());
}

View *TextField::hitTest(gfx::Point) { return nullptr; }

} // namespace os
