/*
 * A row of labelled segments of equal width, of which one at most is selected. The mouse handlers
 * remember the segment a press began in, and a release counts only in that same segment; it then
 * moves the selection, if the tracking mode selects, and sends the action. Drawing and mouse
 * handling both take their geometry from segmentRect, so a click lands on the segment seen under
 * it.
 */
#include "app/violations.h"
#include "app/utf8.h"
#include "os/controls.h"
#include "toolkit/look.h"
#include "toolkit/parts.h"

namespace os {

// The segment count is the size of `labels`; there is no separate counter to keep in step.
// `selected` and `pressed` are indexes into it, with -1 for none.
struct SegmentedControl::Impl {
  std::vector<std::string> labels;
  int64_t selected = -1;
  int64_t pressed = -1; // the segment the mouse went down in
  SegmentSwitchTracking tracking = SegmentSwitchTracking::SelectOne;
  SegmentStyle style = SegmentStyle::Automatic;
  std::optional<gfx::Color> bezelColor;
};

SegmentedControl::SegmentedControl(gfx::Rect frame) : Control(frame), impl_(std::make_unique<Impl>()) {}
SegmentedControl::~SegmentedControl() = default;

int64_t SegmentedControl::segmentCount() const { return static_cast<int64_t>(impl_->labels.size()); }
int64_t SegmentedControl::selectedSegment() const { return impl_->selected; }
SegmentSwitchTracking SegmentedControl::trackingMode() const { return impl_->tracking; }
void SegmentedControl::setTrackingMode(SegmentSwitchTracking tracking) { impl_->tracking = tracking; }
SegmentStyle SegmentedControl::segmentStyle() const { return impl_->style; }
std::optional<gfx::Color> SegmentedControl::selectedSegmentBezelColor() const { return impl_->bezelColor; }

std::shared_ptr<SegmentedControl> SegmentedControl::segmentedControlWithLabels(const std::vector<std::string> &labels,
                                                                              SegmentSwitchTracking tracking,
                                                                              Action action) {
  headless::MainThreadOnly check;
  auto control = std::make_shared<SegmentedControl>();
  for (const auto &label : labels) control->impl_->labels.push_back(headless::checkedUTF8(label));
  control->impl_->tracking = tracking;
  // No segment is selected in a new control: `selected` keeps its -1 until a click or
  // setSelectedSegment changes it.
  control->setAction(std::move(action));
  return control;
}

void SegmentedControl::setSegmentCount(int64_t count) {
  headless::MainThreadOnly check;
  // New segments get empty labels, and a negative count is taken as 0.
  impl_->labels.resize(static_cast<size_t>(std::max<int64_t>(count, 0)));
  // A selection that was cut off is cleared rather than moved to the last segment: going from 4
  // segments to 2 with segment 3 selected leaves none selected.
  if (impl_->selected >= count) impl_->selected = -1;
  setNeedsDisplay(true);
}

std::string SegmentedControl::labelForSegment(int64_t segment) const {
  return segment >= 0 && segment < segmentCount() ? impl_->labels[static_cast<size_t>(segment)] : std::string();
}

void SegmentedControl::setLabel(const std::string &label, int64_t segment) {
  headless::MainThreadOnly check;
  if (segment < 0 || segment >= segmentCount()) return;
  impl_->labels[static_cast<size_t>(segment)] = headless::checkedUTF8(label);
  setNeedsDisplay(true);
}

void SegmentedControl::setSelectedSegment(int64_t segment) {
  headless::MainThreadOnly check;
  // -1 is let through, as it clears the selection; any other index out of range leaves the
  // selection as it was.
  if (segment < -1 || segment >= segmentCount()) return;
  impl_->selected = segment;
  setNeedsDisplay(true);
}

void SegmentedControl::setSegmentStyle(SegmentStyle style) {
  headless::MainThreadOnly check;
  impl_->style = style;
  setNeedsDisplay(true);
}

void SegmentedControl::setSelectedSegmentBezelColor(std::optional<gfx::Color> color) {
  headless::MainThreadOnly check;
  impl_->bezelColor = color;
  setNeedsDisplay(true);
}

// Starts a press. In a disabled control `pressed` is not set, so the drag and release that follow
// send nothing. A press that meets no segment gives -1 and has the same effect.
void SegmentedControl::mouseDown(const Event &event) {
  if (!isEnabled()) return;
  impl_->pressed = headless::segmentAt(*this, locationOf(event));
  setHighlighted(impl_->pressed >= 0);
}

void SegmentedControl::mouseDragged(const Event &event) {
  // `pressed` stays set while the mouse is elsewhere, so dragging off the segment removes the
  // highlight and dragging back restores it.
  if (impl_->pressed >= 0) setHighlighted(headless::segmentAt(*this, locationOf(event)) == impl_->pressed);
}

void SegmentedControl::mouseUp(const Event &event) {
  int64_t pressed = impl_->pressed;
  // The press ends whatever the outcome: `pressed` and the highlight are reset before the early
  // return, so a release outside leaves no trace. The local copy keeps the segment for the test
  // below.
  impl_->pressed = -1;
  setHighlighted(false);
  if (pressed < 0 || headless::segmentAt(*this, locationOf(event)) != pressed) return;
  // Set before the action is sent, so that its handler reads the new selection. In other tracking
  // modes the selection stays and only the action goes out.
  if (impl_->tracking == SegmentSwitchTracking::SelectOne) setSelectedSegment(pressed);
  sendAction();
}

void SegmentedControl::drawRect(gfx::Rect) {
  auto appearance = headless::look::appearanceOf(*this);
  bool dark = appearance == Appearance::DarkAqua;
  // Rounded and Capsule make the ends nearly half circles: a height of 24 gives radius 11, and 9
  // for the selected segment's fill, which lies 2 inside. Other styles use 5 and 3.
  double radius =
      impl_->style == SegmentStyle::Rounded || impl_->style == SegmentStyle::Capsule ? bounds().height() / 2 - 1 : 5;
  auto outline = gfx::Path::roundedRect(bounds().insetBy(0.5, 0.5), radius, radius);
  outline.fill(dark ? gfx::Color::white(1, 0.1) : gfx::Color::white(1, 1));
  outline.stroke(gfx::Color::white(dark ? 1 : 0, 0.2));
  for (int64_t i = 0; i < segmentCount(); ++i) {
    gfx::Rect r = headless::segmentRect(*this, i);
    if (i == impl_->selected) {
      double inner = std::max(radius - 2, 0.0);
      gfx::Path::roundedRect(r.insetBy(2, 2), inner, inner)
          .fill(impl_->bezelColor.value_or(headless::look::accentColor()));
    }
    // Drawn after the selection's fill, so that pressing the selected segment shows too.
    if (i == impl_->pressed && isHighlighted())
      gfx::Path::roundedRect(r.insetBy(2, 2), 4, 4).fill(gfx::Color::white(0, 0.1));
    gfx::TextAttributes attributes;
    attributes.font = gfx::Font::system(13);
    attributes.foregroundColor =
        i == impl_->selected ? gfx::Color::white(1, 1) : headless::look::labelColor(appearance);
    attributes.paragraphStyle = gfx::ParagraphStyle{gfx::TextAlignment::Center, gfx::LineBreakMode::TruncatingTail, 1};
    gfx::AttributedString text(impl_->labels[static_cast<size_t>(i)], attributes);
    double h = text.boundingSize({r.width(), 0}).height;
    // Centred vertically by its measured height: 16 in a segment 24 high starts at 4. The 2 left
    // free at each side keep neighbouring labels apart.
    text.drawInRect({r.minX() + 2, (r.height() - h) / 2, r.width() - 4, h});
  }
}

} // namespace os

namespace headless {

os::gfx::Rect segmentRect(const os::SegmentedControl &control, int64_t segment) {
  int64_t count = control.segmentCount();
  // Also covers a control without segments, so the division below never has a count of 0.
  if (segment < 0 || segment >= count) return {};
  double w = control.bounds().width() / double(count);
  // With 3 segments in a width of 300, segment 2 starts at 200 and is 100 wide.
  return {w * double(segment), 0, w, control.bounds().height()};
}

// Tries the segments from the left and returns the first that contains the point.
int64_t segmentAt(const os::SegmentedControl &control, os::gfx::Point point) {
  for (int64_t i = 0; i < control.segmentCount(); ++i)
    if (segmentRect(control, i).contains(point)) return i;
  return -1;
}

} // namespace headless
