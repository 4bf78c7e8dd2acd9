// A view's and a layer's state, and what the window that holds a view as its
// content view tells the view.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/view.h"

struct os::Layer::Impl {
  View *owner = nullptr; // cleared when the view goes
  double cornerRadius = 0;
  std::optional<gfx::Color> backgroundColor;
  double borderWidth = 0;
  gfx::Color borderColor{0, 0, 0, 1};

  static Impl &of(const Layer &layer) { return *layer.impl_; }
  // A layer for `owner`, which its changes redraw.
  static std::shared_ptr<Layer> make(View *owner) {
    std::shared_ptr<Layer> layer(new Layer);
    layer->impl_->owner = owner;
    return layer;
  }
  void changed() {
    if (owner) owner->setNeedsDisplay(true);
  }
};

struct os::View::Impl {
  gfx::Rect frame;
  std::vector<std::shared_ptr<View>> subviews;
  View *superview = nullptr;
  Window *window = nullptr; // set on a content view only
  uint32_t autoresizingMask = Autoresizing::NotSizable;
  bool wantsLayer = false;
  std::shared_ptr<Layer> layer;
  bool hidden = false;
  std::string toolTip;
  bool needsDisplay = true;

  static Impl &of(const View &view) { return *view.impl_; }
};

namespace headless {

// Used by the window that holds the view as its content view.
inline void setWindowOf(os::View &view, os::Window *window) { os::View::Impl::of(view).window = window; }
inline void clearNeedsDisplay(os::View &view) { os::View::Impl::of(view).needsDisplay = false; }

} // namespace headless
