/*
 * Shows one image in a view, placed by the chosen scaling. The setters store the image or the
 * scaling and ask for a redraw; drawRect then gets the place from imageRect, which works it out
 * from the current bounds on each call, so no stored rectangle can go stale.
 */
#include <algorithm>

#include "os/controls.h"
#include "toolkit/parts.h"

#include "app/violations.h"

namespace os {

struct ImageView::Impl {
  std::shared_ptr<gfx::Image> image;
  ImageScaling scaling = ImageScaling::ProportionallyDown;
};

ImageView::ImageView(gfx::Rect frame) : Control(frame), impl_(std::make_unique<Impl>()) {}
ImageView::~ImageView() = default;

const std::shared_ptr<gfx::Image> &ImageView::image() const { return impl_->image; }
ImageScaling ImageView::imageScaling() const { return impl_->scaling; }

std::shared_ptr<ImageView> ImageView::imageViewWithImage(std::shared_ptr<gfx::Image> image) {
  headless::MainThreadOnly check;
  auto view = std::make_shared<ImageView>();
  view->setImage(std::move(image));
  return view;
}

void ImageView::setImage(std::shared_ptr<gfx::Image> image) {
  headless::MainThreadOnly check;
  impl_->image = std::move(image);
  setNeedsDisplay(true);
}

void ImageView::setImageScaling(ImageScaling scaling) {
  headless::MainThreadOnly check;
  impl_->scaling = scaling;
  setNeedsDisplay(true);
}

void ImageView::drawRect(gfx::Rect) {
  if (impl_->image) impl_->image->drawInRect(headless::imageRect(*this), gfx::CompositingOperation::SourceOver, 1);
}

// No point hits the view, so a hit test never ends at it.
View *ImageView::hitTest(gfx::Point) { return nullptr; }

} // namespace os

namespace headless {

os::gfx::Rect imageRect(const os::ImageView &view) {
  os::gfx::Rect area = view.bounds();
  if (!view.image()) return {};
  os::gfx::Size size = view.image()->size();
  // Keeps the divisions below from a zero size.
  if (size.width <= 0 || size.height <= 0) return {};
  double factor = 1;
  switch (view.imageScaling()) {
  case os::ImageScaling::AxesIndependently:
    return area;
  case os::ImageScaling::None:
    break;
  case os::ImageScaling::ProportionallyDown:
    // The limit of 1 keeps small images from growing: 200x100 in a 100x100 view gives factor 0.5,
    // so 100x50 at (0, 25); 50x50 keeps its size, at (25, 25).
    factor = std::min({1.0, area.width() / size.width, area.height() / size.height});
    break;
  case os::ImageScaling::ProportionallyUpOrDown:
    factor = std::min(area.width() / size.width, area.height() / size.height);
    break;
  }
  double w = size.width * factor, h = size.height * factor;
  // An unscaled image larger than the view stays centred through a negative origin: 200 wide in
  // 100 starts at -50.
  return {(area.width() - w) / 2, (area.height() - h) / 2, w, h};
}

} // namespace headless
