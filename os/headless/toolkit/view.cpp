#include "os/view.h"

#include <algorithm>

#include "app/violations.h"
#include "app/utf8.h"
#include "os/application.h"
#include "os/window.h"
#include "windowserver/windowserver.h"

namespace os {

void Layer::setCornerRadius(double radius) {
  headless::MainThreadOnly check;
  if (radius == cornerRadius_) return;
  cornerRadius_ = radius;
  changed();
}

void Layer::setBackgroundColor(std::optional<gfx::Color> color) {
  headless::MainThreadOnly check;
  if (color == backgroundColor_) return;
  backgroundColor_ = color;
  changed();
}

void Layer::setBorderWidth(double width) {
  headless::MainThreadOnly check;
  if (width == borderWidth_) return;
  borderWidth_ = width;
  changed();
}

void Layer::setBorderColor(const gfx::Color &color) {
  headless::MainThreadOnly check;
  if (color == borderColor_) return;
  borderColor_ = color;
  changed();
}

void Layer::changed() {
  if (owner_) owner_->setNeedsDisplay(true);
}

View::View(gfx::Rect frame) : frame_(frame) { headless::MainThreadOnly check; }

View::~View() {
  headless::MainThreadOnly check;
  if (layer_) layer_->owner_ = nullptr;
  for (auto &sub : subviews_) sub->superview_ = nullptr;
}

void View::setFrame(gfx::Rect frame) {
  headless::MainThreadOnly check;
  if (frame == frame_) return;
  setNeedsDisplay(true); // where it was
  gfx::Size old = frame_.size;
  frame_ = frame;
  if (old != frame.size) resizeSubviews(old);
  setNeedsDisplay(true); // where it is
}

void View::addSubview(std::shared_ptr<View> view) {
  headless::MainThreadOnly check;
  if (!view || view.get() == this) return;
  view->removeFromSuperview();
  view->superview_ = this;
  subviews_.push_back(view);
  view->setNeedsDisplay(true);
}

void View::removeFromSuperview() {
  headless::MainThreadOnly check;
  if (!superview_) return;
  setNeedsDisplay(true);
  View *parent = superview_;
  auto it = std::find_if(parent->subviews_.begin(), parent->subviews_.end(),
                         [this](const std::shared_ptr<View> &v) { return v.get() == this; });
  auto keep = weak_from_this().lock(); // the parent's reference may be the last
  superview_ = nullptr;
  if (it != parent->subviews_.end()) parent->subviews_.erase(it);
}

Window *View::window() const {
  const View *root = this;
  while (root->superview_) root = root->superview_;
  return root->window_;
}

void View::setWantsLayer(bool wants) {
  headless::MainThreadOnly check;
  if (wants == wantsLayer_) return;
  wantsLayer_ = wants;
  if (wants) {
    layer_ = std::make_shared<Layer>(this);
  } else {
    layer_->owner_ = nullptr;
    layer_.reset();
  }
  setNeedsDisplay(true);
}

void View::setHidden(bool hidden) {
  headless::MainThreadOnly check;
  if (hidden == hidden_) return;
  hidden_ = hidden;
  setNeedsDisplay(true);
}

void View::setToolTip(const std::string &tip) {
  headless::MainThreadOnly check;
  toolTip_ = headless::checkedUTF8(tip);
  if (auto *w = window()) headless::WindowServer::shared().changed(*w, false);
}

void View::drawRect(gfx::Rect) {}

void View::setNeedsDisplay(bool needs) {
  headless::MainThreadOnly check;
  if (!needs) {
    needsDisplay_ = false;
    return;
  }
  setNeedsDisplayInRect(bounds());
}

void View::setNeedsDisplayInRect(gfx::Rect rect) {
  headless::MainThreadOnly check;
  needsDisplay_ = true;
  if (auto *w = window()) headless::WindowServer::shared().displayNeeded(*w, convertRectToWindow(rect));
}

void View::clearNeedsDisplay() { needsDisplay_ = false; }

View *View::hitTest(gfx::Point point) {
  if (hidden_ || !frame_.contains(point)) return nullptr;
  gfx::Point local{point.x - frame_.minX(), point.y - frame_.minY()};
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it)
    if (View *hit = (*it)->hitTest(local)) return hit;
  return this;
}

void View::mouseDown(const Event &) {}
void View::mouseDragged(const Event &) {}
void View::mouseUp(const Event &) {}

bool View::performKeyEquivalent(const Event &event) {
  if (hidden_) return false;
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it)
    if ((*it)->performKeyEquivalent(event)) return true;
  return false;
}

gfx::Point View::locationOf(const Event &event) const {
  Window *w = window();
  if (!w) return event.location;
  return convertPointFromWindow(w->convertPointFromDisplay(event.location));
}

gfx::Point View::convertPointToWindow(gfx::Point point) const {
  for (const View *v = this; v; v = v->superview_) {
    point.x += v->frame_.minX();
    point.y += v->frame_.minY();
  }
  return point;
}

gfx::Point View::convertPointFromWindow(gfx::Point point) const {
  for (const View *v = this; v; v = v->superview_) {
    point.x -= v->frame_.minX();
    point.y -= v->frame_.minY();
  }
  return point;
}

gfx::Rect View::convertRectToWindow(gfx::Rect rect) const { return {convertPointToWindow(rect.origin), rect.size}; }

void View::resizeSubviews(gfx::Size oldSize) {
  for (auto &sub : subviews_) sub->resizeWithOldSuperviewSize(oldSize);
}

namespace {

// Shares a change of the superview's extent among the flexible parts: the
// margin before, the size, the margin after.
void share(double delta, bool before, bool size, bool after, double &origin, double &extent) {
  int parts = int(before) + int(size) + int(after);
  if (parts == 0 || delta == 0) return;
  double each = delta / parts;
  if (before) origin += each;
  if (size) extent = std::max(0.0, extent + each);
}

} // namespace

void View::resizeWithOldSuperviewSize(gfx::Size oldSize) {
  headless::MainThreadOnly check;
  if (!superview_ || autoresizingMask_ == Autoresizing::NotSizable) return;
  gfx::Size now = superview_->frame_.size;
  gfx::Rect f = frame_;
  uint32_t m = autoresizingMask_;
  share(now.width - oldSize.width, m & Autoresizing::MinXMargin, m & Autoresizing::WidthSizable,
        m & Autoresizing::MaxXMargin, f.origin.x, f.size.width);
  share(now.height - oldSize.height, m & Autoresizing::MinYMargin, m & Autoresizing::HeightSizable,
        m & Autoresizing::MaxYMargin, f.origin.y, f.size.height);
  setFrame(f);
}

} // namespace os
