#include "windowserver/painter.h"

#include "drawing/backend.h"
#include "drawing/clip.h"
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
  headless::translateAndClip(bitmap_, rect.origin, rect.size);
  headless::translateAndClip(bitmap_, {-rect.minX(), -rect.minY()}, window_.frame().size);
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
  headless::restoreClip(bitmap_);
  headless::restoreClip(bitmap_);
}

// `dirty` is in the view's own coordinates.
void WindowPainter::paintView(os::View &view, Rect dirty) {
  clearNeedsDisplay(view);
  if (view.isHidden()) return;
  Rect frame = view.frame();
  headless::translateAndClip(bitmap_, frame.origin, frame.size);
  Rect bounds = view.bounds();
  // As on the platform, updateLayer stands in for drawRect: it runs only for
  // a layer-backed view that asks for it.
  std::shared_ptr<os::Layer> layer = view.wantsLayer() ? view.layer() : nullptr;
  if (layer && view.wantsUpdateLayer()) view.updateLayer();
  // A layer shows its background under the view's drawing whatever the
  // drawing sets, so a layer's view draws into a group first: drawRect may
  // change the layer.
  bool draws = !layer || !view.wantsUpdateLayer();
  cairo_t *cr = layer && draws ? os::gfx::detail::currentCairo() : nullptr;
  if (cr) cairo_push_group(cr);
  if (draws) view.drawRect(dirty);
  cairo_pattern_t *drawing = cr ? cairo_pop_group(cr) : nullptr;
  if (layer && layer->backgroundColor()) {
    double r = layer->cornerRadius();
    os::gfx::Path::roundedRect(bounds, r, r).fill(*layer->backgroundColor());
  }
  if (drawing) {
    cairo_set_source(cr, drawing);
    cairo_paint(cr);
    cairo_pattern_destroy(drawing);
  }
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
  headless::restoreClip(bitmap_);
}

} // namespace headless
