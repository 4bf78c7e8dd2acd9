#include "app/violations.h"
#include "app/utf8.h"
#include "os/controls.h"
#include "toolkit/look.h"

namespace os {

std::shared_ptr<SegmentedControl> SegmentedControl::segmentedControlWithLabels(const std::vector<std::string> &labels,
                                                                              SegmentSwitchTracking tracking,
                                                                              Action action) {
  headless::MainThreadOnly check;
  auto control = std::make_shared<SegmentedControl>();
  for (const auto &label : labels) control->labels_.push_back(headless::checkedUTF8(label));
  control->tracking_ = tracking;
  control->setAction(std::move(action));
  return control;
}

void SegmentedControl::setSegmentCount(int64_t count) {
  headless::MainThreadOnly check;
  labels_.resize(static_cast<size_t>(std::max<int64_t>(count, 0)));
  if (selected_ >= count) selected_ = -1;
  setNeedsDisplay(true);
}

std::string SegmentedControl::labelForSegment(int64_t segment) const {
  return segment >= 0 && segment < segmentCount() ? labels_[static_cast<size_t>(segment)] : std::string();
}

void SegmentedControl::setLabel(const std::string &label, int64_t segment) {
  headless::MainThreadOnly check;
  if (segment < 0 || segment >= segmentCount()) return;
  labels_[static_cast<size_t>(segment)] = headless::checkedUTF8(label);
  setNeedsDisplay(true);
}

void SegmentedControl::setSelectedSegment(int64_t segment) {
  headless::MainThreadOnly check;
  if (segment < -1 || segment >= segmentCount()) return;
  selected_ = segment;
  setNeedsDisplay(true);
}

void SegmentedControl::setSegmentStyle(SegmentStyle style) {
  headless::MainThreadOnly check;
  style_ = style;
  setNeedsDisplay(true);
}

void SegmentedControl::setSelectedSegmentBezelColor(std::optional<gfx::Color> color) {
  headless::MainThreadOnly check;
  bezelColor_ = color;
  setNeedsDisplay(true);
}

gfx::Rect SegmentedControl::rectForSegment(int64_t segment) const {
  if (segment < 0 || segment >= segmentCount()) return {};
  double w = bounds().width() / double(segmentCount());
  return {w * double(segment), 0, w, bounds().height()};
}

int64_t SegmentedControl::segmentAt(gfx::Point point) const {
  for (int64_t i = 0; i < segmentCount(); ++i)
    if (rectForSegment(i).contains(point)) return i;
  return -1;
}

void SegmentedControl::mouseDown(const Event &event) {
  if (!isEnabled()) return;
  pressed_ = segmentAt(locationOf(event));
  setHighlighted(pressed_ >= 0);
}

void SegmentedControl::mouseDragged(const Event &event) {
  if (pressed_ >= 0) setHighlighted(segmentAt(locationOf(event)) == pressed_);
}

void SegmentedControl::mouseUp(const Event &event) {
  int64_t pressed = pressed_;
  pressed_ = -1;
  setHighlighted(false);
  if (pressed < 0 || segmentAt(locationOf(event)) != pressed) return;
  if (tracking_ == SegmentSwitchTracking::SelectOne) setSelectedSegment(pressed);
  sendAction();
}

void SegmentedControl::drawRect(gfx::Rect) {
  auto appearance = headless::look::appearanceOf(*this);
  bool dark = appearance == Appearance::DarkAqua;
  double radius = style_ == SegmentStyle::Rounded || style_ == SegmentStyle::Capsule ? bounds().height() / 2 - 1 : 5;
  auto outline = gfx::Path::roundedRect(bounds().insetBy(0.5, 0.5), radius, radius);
  outline.fill(dark ? gfx::Color::white(1, 0.1) : gfx::Color::white(1, 1));
  outline.stroke(gfx::Color::white(dark ? 1 : 0, 0.2));
  for (int64_t i = 0; i < segmentCount(); ++i) {
    gfx::Rect r = rectForSegment(i);
    if (i == selected_) {
      double inner = std::max(radius - 2, 0.0);
      gfx::Path::roundedRect(r.insetBy(2, 2), inner, inner).fill(bezelColor_.value_or(headless::look::accentColor()));
    }
    if (i == pressed_ && isHighlighted()) gfx::Path::roundedRect(r.insetBy(2, 2), 4, 4).fill(gfx::Color::white(0, 0.1));
    gfx::TextAttributes attributes;
    attributes.font = gfx::Font::system(13);
    attributes.foregroundColor = i == selected_ ? gfx::Color::white(1, 1) : headless::look::labelColor(appearance);
    attributes.paragraphStyle = gfx::ParagraphStyle{gfx::TextAlignment::Center, gfx::LineBreakMode::TruncatingTail, 1};
    gfx::AttributedString text(labels_[static_cast<size_t>(i)], attributes);
    double h = text.boundingSize({r.width(), 0}).height;
    text.drawInRect({r.minX() + 2, (r.height() - h) / 2, r.width() - 4, h});
  }
}

} // namespace os
