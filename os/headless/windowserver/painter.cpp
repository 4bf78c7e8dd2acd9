#include "windowserver/painter.h"

#include "toolkit/viewimpl.h"
#include "windowserver/chrome.h"
#include "windowserver/space.h"

namespace headless {

using os::gfx::Rect;

bool WindowPainter::fillsBackground(os::Window &window) {
  // A content view that fills the whole window with opaque paint hides the
  // background: on a large screen, filling it first would be a pass of its own.
  Rect whole{{0, 0}, window.frame().size};
  auto &content = window.contentView();
  return !(content && !content->isHidden() && content->isOpaque() && intersect(content->frame(), whole) == whole);
}

void WindowPainter::paint(Rect rect) {
  // Clip to the rectangle, then draw in the window's own coordinates.
  bitmap_.translateAndClip(rect.origin, rect.size);
  bitmap_.translateAndClip({-rect.minX(), -rect.minY()}, window_.frame().size);
  Rect whole{{0, 0}, window_.frame().size};
  auto &content = window_.contentView();
  if (fillsBackground(window_)) os::gfx::Path::fillRect(whole, window_.backgroundColor());
  if (content) {
    // The content area starts at the window's bottom-left.
    Rect dirty = intersect(rect, content->frame());
    if (!dirty.isEmpty()) paintView(*content, {dirty.minX() - content->frame().minX(),
                                               dirty.minY() - content->frame().minY(), dirty.width(), dirty.height()});
  }
  chrome::draw(window_);
  bitmap_.restore();
  bitmap_.restore();
}

// `dirty` is in the view's own coordinates.
void WindowPainter::paintView(os::View &view, Rect dirty) {
  clearNeedsDisplay(view);
  if (view.isHidden()) return;
  Rect frame = view.frame();
  bitmap_.translateAndClip(frame.origin, frame.size);
  Rect bounds = view.bounds();
  std::shared_ptr<os::Layer> layer;
  if (view.wantsLayer()) {
    view.updateLayer();
    layer = view.layer();
  }
  if (layer && layer->backgroundColor()) {
    double r = layer->cornerRadius();
    os::gfx::Path::roundedRect(bounds, r, r).fill(*layer->backgroundColor());
  }
  if (!layer || !view.wantsUpdateLayer()) view.drawRect(dirty);
  for (const auto &sub : std::vector<std::shared_ptr<os::View>>(view.subviews())) {
    Rect part = intersect(dirty, sub->frame());
    if (part.isEmpty()) continue;
    paintView(*sub, {part.minX() - sub->frame().minX(), part.minY() - sub->frame().minY(), part.width(),
                     part.height()});
  }
  if (layer && layer->borderWidth() > 0) {
    // The border lies inside the bounds, over the view and its subviews.
    double w = layer->borderWidth(), r = layer->cornerRadius();
    auto border = os::gfx::Path::roundedRect(bounds.insetBy(w / 2, w / 2), std::max(r - w / 2, 0.0),
                                             std::max(r - w / 2, 0.0));
    border.setLineWidth(w);
    border.stroke(layer->borderColor());
  }
  bitmap_.restore();
}

} // namespace headless
