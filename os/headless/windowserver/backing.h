// A window's backing store: the surface of bands that the compositor is
// handed, at the window's screen's scale, into which the window's background,
// content views and chrome are drawn where they need it. There is no bitmap
// of the whole window besides: each band of 128 pixel rows that needs drawing
// is drawn straight into fresh band memory, which starts from the old band's
// pixels wherever the drawing does not cover them whole.
#pragma once

#include <memory>
#include <vector>

#include "os/geometry.h"
#include "os/gfx.h"
#include "composition/scene.h"

namespace os {
class Window;
}

namespace headless {

class WindowBacking {
public:
  // Keeps the backing at the window's size and scale; a change redraws it all.
  void prepare(os::gfx::Size size, double scale);
  // Marks a part (window coordinates, y up) or everything for drawing.
  void invalidate(os::gfx::Rect rect);
  void invalidateAll() { all_ = true; }
  bool needsDrawing() const { return all_ || !dirty_.empty(); }

  // Draws what was marked into new bands where it touched. Returns the
  // rectangles drawn (window coordinates, pixel-aligned).
  std::vector<os::gfx::Rect> draw(os::Window &window);

  const std::shared_ptr<const Surface> &surface() const { return surface_; }
  bool opaque() const { return opaque_; }
  double scale() const { return scale_; }

private:
  void drawBands(os::Window &window, const std::vector<os::gfx::Rect> &rects);

  int64_t pixelWidth_ = 0, pixelHeight_ = 0; // none: nothing to draw
  std::shared_ptr<const Surface> surface_;
  std::vector<os::gfx::Rect> dirty_;
  bool all_ = true;
  bool opaque_ = false;
  os::gfx::Size size_;
  double scale_ = 0;
};

} // namespace headless
