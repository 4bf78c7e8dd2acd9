#include <algorithm>

#include "os/controls.h"

#include "app/violations.h"

namespace os {

std::shared_ptr<ImageView> ImageView::imageViewWithImage(std::shared_ptr<gfx::Image> image) {
  headless::MainThreadOnly check;
  auto view = std::make_shared<ImageView>();
  view->setImage(std::move(image));
  return view;
}

void ImageView::setImage(std::shared_ptr<gfx::Image> image) {
  headless::MainThreadOnly check;
  image_ = std::move(image);
  setNeedsDisplay(true);
}

void ImageView::setImageScaling(ImageScaling scaling) {
  headless::MainThreadOnly check;
  scaling_ = scaling;
  setNeedsDisplay(true);
}

gfx::Rect ImageView::imageRect() const {
  gfx::Rect area = bounds();
  if (!image_) return {};
  gfx::Size size = image_->size();
  if (size.width <= 0 || size.height <= 0) return {};
  double factor = 1;
  switch (scaling_) {
  case ImageScaling::AxesIndependently:
    return area;
  case ImageScaling::None:
    break;
  case ImageScaling::ProportionallyDown:
    factor = std::min({1.0, area.width() / size.width, area.height() / size.height});
    break;
  case ImageScaling::ProportionallyUpOrDown:
    factor = std::min(area.width() / size.width, area.height() / size.height);
    break;
  }
  double w = size.width * factor, h = size.height * factor;
  return {(area.width() - w) / 2, (area.height() - h) / 2, w, h};
}

void ImageView::drawRect(gfx::Rect) {
  if (image_) image_->drawInRect(imageRect(), gfx::CompositingOperation::SourceOver, 1);
}

View *ImageView::hitTest(gfx::Point) { return nullptr; }

} // namespace os
