/*
 * Keeps the tree of views: ownership, geometry, redraw requests, and the search for the view under
 * a point. A parent owns its subviews through shared pointers, while the links back to superview,
 * window and layer owner are raw pointers that must be cleared in time. Only the root of a tree
 * knows its window, so redraws and coordinate conversions walk up the superviews. A changed frame
 * passes down through resizeSubviews, which comes back to setFrame for each subview that has to
 * follow.
 */
#include "os/view.h"

#include <algorithm>

#include "app/violations.h"
#include "app/utf8.h"
#include "os/application.h"
#include "toolkit/viewhost.h"
#include "toolkit/viewimpl.h"

namespace os {

void Layer::setCornerRadius(double radius) {
  headless::MainThreadOnly check;
  // An equal value stops here in this and the other layer setters, so setting it again costs no
  // redraw.
  if (radius == impl_->cornerRadius) return;
  impl_->cornerRadius = radius;
  impl_->changed();
}

void Layer::setBackgroundColor(std::optional<gfx::Color> color) {
  headless::MainThreadOnly check;
  if (color == impl_->backgroundColor) return;
  impl_->backgroundColor = color;
  impl_->changed();
}

void Layer::setBorderWidth(double width) {
  headless::MainThreadOnly check;
  if (width == impl_->borderWidth) return;
  impl_->borderWidth = width;
  impl_->changed();
}

void Layer::setBorderColor(const gfx::Color &color) {
  headless::MainThreadOnly check;
  if (color == impl_->borderColor) return;
  impl_->borderColor = color;
  impl_->changed();
}

Layer::Layer() : impl_(std::make_unique<Impl>()) {}
Layer::~Layer() = default;

double Layer::cornerRadius() const { return impl_->cornerRadius; }
std::optional<gfx::Color> Layer::backgroundColor() const { return impl_->backgroundColor; }
double Layer::borderWidth() const { return impl_->borderWidth; }
gfx::Color Layer::borderColor() const { return impl_->borderColor; }

View::View(gfx::Rect frame) : impl_(std::make_unique<Impl>()) { impl_->frame = frame; }

View::~View() {
  headless::MainThreadOnly check;
  // Code that still holds the layer can go on changing it; with no owner, such a change redraws
  // nothing.
  if (impl_->layer) Layer::Impl::of(*impl_->layer).owner = nullptr;
  // Subviews may be held elsewhere and outlive this view, so their raw superview pointers have to
  // be cleared.
  for (auto &sub : impl_->subviews) sub->impl_->superview = nullptr;
}

gfx::Rect View::frame() const { return impl_->frame; }
const std::vector<std::shared_ptr<View>> &View::subviews() const { return impl_->subviews; }
View *View::superview() const { return impl_->superview; }
uint32_t View::autoresizingMask() const { return impl_->autoresizingMask; }
void View::setAutoresizingMask(uint32_t mask) { impl_->autoresizingMask = mask; }
bool View::wantsLayer() const { return impl_->wantsLayer; }
const std::shared_ptr<Layer> &View::layer() const { return impl_->layer; }
bool View::isHidden() const { return impl_->hidden; }
const std::string &View::toolTip() const { return impl_->toolTip; }
bool View::needsDisplay() const { return impl_->needsDisplay; }

void View::setFrame(gfx::Rect frame) {
  headless::MainThreadOnly check;
  if (frame == impl_->frame) return;
  // This has to come before the assignment, since the conversion to window coordinates uses the
  // current frame.
  setNeedsDisplay(true); // where it was
  gfx::Size old = impl_->frame.size;
  impl_->frame = frame;
  // Runs after the frame is stored, because the subviews read the new size from their superview
  // and get only the old one passed in. A mere move leaves them alone.
  if (old != frame.size) resizeSubviews(old);
  setNeedsDisplay(true); // where it is
}

void View::addSubview(std::shared_ptr<View> view) {
  headless::MainThreadOnly check;
  if (!view || view.get() == this) return;
  // Leaving the old parent first keeps a view in one list only. Adding a view again to the same
  // parent moves it to the end, which is the front for hit testing.
  view->removeFromSuperview();
  view->impl_->superview = this;
  impl_->subviews.push_back(view);
  view->setNeedsDisplay(true);
}

void View::removeFromSuperview() {
  headless::MainThreadOnly check;
  if (!impl_->superview) return;
  // The request must be made while the superview link stands; without it the window could not be
  // found.
  setNeedsDisplay(true);
  View *parent = impl_->superview;
  auto it = std::find_if(parent->impl_->subviews.begin(), parent->impl_->subviews.end(),
                         [this](const std::shared_ptr<View> &v) { return v.get() == this; });
  auto keep = weak_from_this().lock(); // the parent's reference may be the last
  impl_->superview = nullptr;
  if (it != parent->impl_->subviews.end()) parent->impl_->subviews.erase(it);
}

// Climbs to the root, which alone may carry a window; a view in a detached tree gets null.
Window *View::window() const {
  const View *root = this;
  while (root->impl_->superview) root = root->impl_->superview;
  return root->impl_->window;
}

void View::setWantsLayer(bool wants) {
  headless::MainThreadOnly check;
  if (wants == impl_->wantsLayer) return;
  impl_->wantsLayer = wants;
  if (wants) {
    // A fresh layer is made each time, so the settings of one dropped earlier do not return.
    impl_->layer = Layer::Impl::make(this);
  } else {
    // The layer may be shared with other code, so it is cut off from this view before the
    // reference is dropped.
    Layer::Impl::of(*impl_->layer).owner = nullptr;
    impl_->layer.reset();
  }
  setNeedsDisplay(true);
}

void View::setHidden(bool hidden) {
  headless::MainThreadOnly check;
  if (hidden == impl_->hidden) return;
  impl_->hidden = hidden;
  setNeedsDisplay(true);
}

void View::setToolTip(const std::string &tip) {
  headless::MainThreadOnly check;
  impl_->toolTip = headless::checkedUTF8(tip);
  // A tooltip is not drawn in the view, so the host hears of a changed listing and no redraw is
  // requested.
  if (auto *w = window()) headless::viewHost().listedChanged(*w);
}

void View::drawRect(gfx::Rect) {}

void View::setNeedsDisplay(bool needs) {
  headless::MainThreadOnly check;
  if (!needs) {
    // Clears this view's flag only; the host is not told and subviews keep theirs.
    impl_->needsDisplay = false;
    return;
  }
  setNeedsDisplayInRect(bounds());
}

void View::setNeedsDisplayInRect(gfx::Rect rect) {
  headless::MainThreadOnly check;
  // The flag is set even without a window, where there is no host to notify.
  impl_->needsDisplay = true;
  if (auto *w = window()) headless::viewHost().displayNeeded(*w, convertRectToWindow(rect));
}

// The point is in the superview's coordinates. With a frame at (10, 20), the point (15, 50)
// becomes (5, 30) for the subviews.
View *View::hitTest(gfx::Point point) {
  if (impl_->hidden || !impl_->frame.contains(point)) return nullptr;
  gfx::Point local{point.x - impl_->frame.minX(), point.y - impl_->frame.minY()};
  // Goes backwards because later subviews lie in front. One that answers null, as labels and
  // images do, lets the search continue.
  for (auto it = impl_->subviews.rbegin(); it != impl_->subviews.rend(); ++it)
    if (View *hit = (*it)->hitTest(local)) return hit;
  return this;
}

void View::mouseDown(const Event &) {}
void View::mouseDragged(const Event &) {}
void View::mouseUp(const Event &) {}

bool View::performKeyEquivalent(const Event &event) {
  // A hidden view shuts its whole subtree out of key handling.
  if (impl_->hidden) return false;
  for (auto it = impl_->subviews.rbegin(); it != impl_->subviews.rend(); ++it)
    if ((*it)->performKeyEquivalent(event)) return true;
  return false;
}

gfx::Point View::locationOf(const Event &event) const {
  Window *w = window();
  // Without a window there is nothing to convert by, so the event's location is returned as it is.
  if (!w) return event.location;
  return convertPointFromWindow(headless::viewHost().fromDisplay(*w, event.location));
}

gfx::Point View::convertPointToWindow(gfx::Point point) const {
  // Adds up the origins, the root's included: (1, 1) in a view at (5, 5) within a root at (10, 20)
  // becomes (16, 26). convertPointFromWindow subtracts the same ones.
  for (const View *v = this; v; v = v->impl_->superview) {
    point.x += v->impl_->frame.minX();
    point.y += v->impl_->frame.minY();
  }
  return point;
}

gfx::Point View::convertPointFromWindow(gfx::Point point) const {
  for (const View *v = this; v; v = v->impl_->superview) {
    point.x -= v->impl_->frame.minX();
    point.y -= v->impl_->frame.minY();
  }
  return point;
}

gfx::Rect View::convertRectToWindow(gfx::Rect rect) const { return {convertPointToWindow(rect.origin), rect.size}; }

namespace {

// Shares a change of the superview's extent among the flexible parts: the
// margin before, the size, the margin after.
void share(double delta, bool before, bool size, bool after, double &origin, double &extent) {
  int parts = int(before) + int(size) + int(after);
  // With no flexible part there would be a division by zero, and the view keeps its place and
  // size.
  if (parts == 0 || delta == 0) return;
  // With a delta of 30 and the margin before and the size flexible, each takes 15. A flexible
  // margin after takes its share too, but nothing is stored for it.
  double each = delta / parts;
  if (before) origin += each;
  // Shrinking stops at zero: an extent of 10 with a share of -15 becomes 0, not -5.
  if (size) extent = std::max(0.0, extent + each);
}

// Follows a change of the superview's size by the view's autoresizing mask.
void resizeWithOldSuperviewSize(View &view, gfx::Size oldSize) {
  auto &impl = View::Impl::of(view);
  if (!impl.superview || impl.autoresizingMask == Autoresizing::NotSizable) return;
  gfx::Size now = impl.superview->frame().size;
  gfx::Rect f = impl.frame;
  uint32_t m = impl.autoresizingMask;
  share(now.width - oldSize.width, m & Autoresizing::MinXMargin, m & Autoresizing::WidthSizable,
        m & Autoresizing::MaxXMargin, f.origin.x, f.size.width);
  share(now.height - oldSize.height, m & Autoresizing::MinYMargin, m & Autoresizing::HeightSizable,
        m & Autoresizing::MaxYMargin, f.origin.y, f.size.height);
  // Both axes are gathered into one frame, so setFrame runs once and carries a size change on to
  // this view's own subviews.
  view.setFrame(f);
}

} // namespace

void View::resizeSubviews(gfx::Size oldSize) {
  for (auto &sub : impl_->subviews) resizeWithOldSuperviewSize(*sub, oldSize);
}

} // namespace os
