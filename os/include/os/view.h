// Views: rectangles in their superview's coordinates (points, origin at the
// bottom-left, y up) that draw themselves and hold subviews in order. A view
// that wants a layer is drawn over its layer's background and under its
// layer's border.
//
// Threads:    the main thread only.
// Failures:   none reported.
// Ownership:  shared_ptr: a superview holds its subviews, a view its layer;
//             superview() and window() are borrowed pointers, valid while the
//             view is in that tree.
// Exceptions: none; nothing is thrown across these calls, and overrides
//             (drawRect, updateLayer, event handlers) must not throw.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/geometry.h"
#include "os/gfx.h"

#pragma GCC visibility push(default)

namespace os {

class Event;
class View;
class Window;

// The look that views and windows are drawn in.
enum class Appearance { Aqua, DarkAqua };

// Autoresizing mask bits: which parts of the frame follow the superview's size.
namespace Autoresizing {
inline constexpr uint32_t NotSizable = 0;
inline constexpr uint32_t MinXMargin = 1;
inline constexpr uint32_t WidthSizable = 2;
inline constexpr uint32_t MaxXMargin = 4;
inline constexpr uint32_t MinYMargin = 8;
inline constexpr uint32_t HeightSizable = 16;
inline constexpr uint32_t MaxYMargin = 32;
} // namespace Autoresizing

// The layer of a layer-backed view: a rounded background under the view's
// drawing and a border over it. Changes redraw the view.
class Layer {
public:
  double cornerRadius() const;
  void setCornerRadius(double radius);
  std::optional<gfx::Color> backgroundColor() const;
  void setBackgroundColor(std::optional<gfx::Color> color);
  double borderWidth() const;
  void setBorderWidth(double width);
  gfx::Color borderColor() const;
  void setBorderColor(const gfx::Color &color);

  ~Layer();
  Layer(const Layer &) = delete;
  Layer &operator=(const Layer &) = delete;

  struct Impl;

private:
  Layer();
  std::unique_ptr<Impl> impl_;
};

class View : public std::enable_shared_from_this<View> {
public:
  explicit View(gfx::Rect frame = {});
  virtual ~View();
  View(const View &) = delete;
  View &operator=(const View &) = delete;

  // The class name that view trees show; subclasses give their own.
  virtual std::string className() const { return "View"; }

  gfx::Rect frame() const;
  void setFrame(gfx::Rect frame);
  void setFrameOrigin(gfx::Point origin) { setFrame({origin, frame().size}); }
  void setFrameSize(gfx::Size size) { setFrame({frame().origin, size}); }
  // The view's own rectangle: origin (0, 0) and the frame's size.
  gfx::Rect bounds() const { return {{0, 0}, frame().size}; }

  const std::vector<std::shared_ptr<View>> &subviews() const;
  // Adds `view` on top of the other subviews, taking it from its old superview.
  void addSubview(std::shared_ptr<View> view);
  void removeFromSuperview();
  View *superview() const;
  // The window whose view tree holds this view, or null.
  Window *window() const;

  uint32_t autoresizingMask() const;
  void setAutoresizingMask(uint32_t mask);

  bool wantsLayer() const;
  // A layer-backed view gets a layer; giving the layer up drops it.
  void setWantsLayer(bool wants);
  // The view's layer, null unless the view wants one.
  const std::shared_ptr<Layer> &layer() const;

  bool isHidden() const;
  void setHidden(bool hidden);
  const std::string &toolTip() const;
  void setToolTip(const std::string &tip);

  // True when the view fills its whole frame with opaque paint.
  virtual bool isOpaque() const { return false; }
  // Draws the view into the current context, in the view's coordinates.
  // `dirty` is the part that needs drawing; drawing more is harmless.
  virtual void drawRect(gfx::Rect dirty);
  // Brings the layer up to date in place of drawRect: called, instead of
  // drawRect, only for a layer-backed view whose wantsUpdateLayer is true.
  virtual void updateLayer() {}
  // True when updateLayer alone draws the view, so drawRect is not called.
  virtual bool wantsUpdateLayer() const { return false; }

  bool needsDisplay() const;
  // Marks the whole view (or a part) for drawing with the next display pass.
  void setNeedsDisplay(bool needs);
  void setNeedsDisplayInRect(gfx::Rect rect);

  // The deepest visible view under `point` (in the superview's coordinates),
  // this view included; null when the point lies outside.
  virtual View *hitTest(gfx::Point point);
  // Mouse and key handling; the defaults do nothing.
  virtual void mouseDown(const Event &event);
  virtual void mouseDragged(const Event &event);
  virtual void mouseUp(const Event &event);
  // Handles a key equivalent within this view's tree; true when it did.
  virtual bool performKeyEquivalent(const Event &event);

  // The position of a mouse event in this view's coordinates.
  gfx::Point locationOf(const Event &event) const;
  // Between this view's coordinates and its window's (origin at the window's
  // bottom-left).
  gfx::Point convertPointToWindow(gfx::Point point) const;
  gfx::Point convertPointFromWindow(gfx::Point point) const;
  gfx::Rect convertRectToWindow(gfx::Rect rect) const;

  struct Impl;

protected:
  // Called after the frame's size changed; lays the subviews out by their masks.
  virtual void resizeSubviews(gfx::Size oldSize);

private:
  std::unique_ptr<Impl> impl_;
};

} // namespace os

#pragma GCC visibility pop
