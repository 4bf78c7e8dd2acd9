// Controls: labels, buttons, segmented controls and image views. A control
// sends its action (a callable that holds its target) on the main thread,
// from within the event that triggered it.
//
// Threads:    the main thread only.
// Failures:   none reported; sendAction answers false without an action.
// Ownership:  shared_ptr: a control lives while its superview or another
//             holder keeps it; an action is copied and kept by the control.
// Exceptions: none; nothing is thrown across these calls, and an action must
//             not throw.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/gfx.h"
#include "os/view.h"

#pragma GCC visibility push(default)

namespace os {

class Control : public View {
public:
  using Action = std::function<void(Control &sender)>;

  explicit Control(gfx::Rect frame = {});
  ~Control() override;
  std::string className() const override { return "Control"; }

  void setAction(Action action);
  const Action &action() const;
  // Calls the action with this control as sender; false without one.
  bool sendAction();

  bool isEnabled() const;
  void setEnabled(bool enabled);
  // Shown pressed: set while the mouse is held down inside the control.
  bool isHighlighted() const;
  void setHighlighted(bool highlighted);

  // Tracking: highlighted while the pointer is down inside; the action goes
  // out on release inside.
  void mouseDown(const Event &event) override;
  void mouseDragged(const Event &event) override;
  void mouseUp(const Event &event) override;

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

// A text field: a label, or a field the user edits.
class TextField : public Control {
public:
  // A single-line label: not editable or selectable, no border or background,
  // the system font of 13 points, clipped at its end.
  static std::shared_ptr<TextField> labelWithString(const std::string &text);
  // A label that wraps at word boundaries onto as many lines as it needs;
  // selectable.
  static std::shared_ptr<TextField> wrappingLabelWithString(const std::string &text);

  explicit TextField(gfx::Rect frame = {});
  ~TextField() override;
  std::string className() const override { return "TextField"; }

  const std::string &stringValue() const;
  // Replaces the text; the field's font and colour apply again.
  void setStringValue(const std::string &text);
  // The text with its attributes: the field's own unless an attributed string
  // was set, whose font, colour and kern then win.
  gfx::AttributedString attributedStringValue() const;
  void setAttributedStringValue(const gfx::AttributedString &text);
  bool hasAttributedString() const;

  std::optional<gfx::Font> font() const;
  void setFont(std::optional<gfx::Font> font);
  // The colour of the text; by default the label colour of the window's
  // appearance (black in Aqua, white in DarkAqua).
  std::optional<gfx::Color> textColor() const;
  void setTextColor(std::optional<gfx::Color> color);
  gfx::TextAlignment alignment() const;
  void setAlignment(gfx::TextAlignment alignment);
  gfx::LineBreakMode lineBreakMode() const;
  void setLineBreakMode(gfx::LineBreakMode mode);
  // 0: as many lines as the text needs.
  int maximumNumberOfLines() const;
  void setMaximumNumberOfLines(int lines);

  bool isEditable() const;
  void setEditable(bool editable);
  bool isSelectable() const;
  void setSelectable(bool selectable);
  bool isBordered() const;
  void setBordered(bool bordered);
  bool drawsBackground() const;
  void setDrawsBackground(bool draws);
  gfx::Color backgroundColor() const;
  void setBackgroundColor(const gfx::Color &color);

  // Where the text goes inside the bounds (labels keep 2 points each side).
  gfx::Rect textRect() const;

  void drawRect(gfx::Rect dirty) override;
  // Labels take no clicks: they pass them to the view beneath.
  View *hitTest(gfx::Point point) override;

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

enum class BezelStyle : int32_t { Rounded = 1, RegularSquare = 2, Disclosure = 5, ShadowlessSquare = 6, Circular = 7 };

class Button : public Control {
public:
  // A push button: rounded bezel, bordered, the system font of 13 points.
  static std::shared_ptr<Button> buttonWithTitle(const std::string &title, Action action);

  explicit Button(gfx::Rect frame = {});
  ~Button() override;
  std::string className() const override { return "Button"; }

  const std::string &title() const;
  void setTitle(const std::string &title);
  // The title with its attributes; the plain title in the button's font and
  // colour unless an attributed title was set.
  gfx::AttributedString attributedTitle() const;
  void setAttributedTitle(const gfx::AttributedString &title);
  bool hasAttributedTitle() const;

  bool isBordered() const;
  void setBordered(bool bordered);
  BezelStyle bezelStyle() const;
  void setBezelStyle(BezelStyle style);
  gfx::Font font() const;
  void setFont(const gfx::Font &font);

  // The character that presses the button from the keyboard ("\r", "\x1b", a
  // letter); empty for none.
  const std::string &keyEquivalent() const;
  void setKeyEquivalent(const std::string &key);

  // Presses the button as a click would: highlight, action, unhighlight.
  void performClick();
  bool performKeyEquivalent(const Event &event) override;

  void drawRect(gfx::Rect dirty) override;

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

enum class SegmentSwitchTracking : int32_t { SelectOne = 0, SelectAny = 1, Momentary = 2 };
enum class SegmentStyle : int32_t { Automatic = 0, Rounded = 1, RoundRect = 3, TexturedSquare = 4, Capsule = 5 };

// A row of segments of equal width; with select-one tracking a click selects
// the segment under the pointer and sends the action.
class SegmentedControl : public Control {
public:
  static std::shared_ptr<SegmentedControl> segmentedControlWithLabels(const std::vector<std::string> &labels,
                                                                      SegmentSwitchTracking tracking,
                                                                      Action action);

  explicit SegmentedControl(gfx::Rect frame = {});
  ~SegmentedControl() override;
  std::string className() const override { return "SegmentedControl"; }

  int64_t segmentCount() const;
  void setSegmentCount(int64_t count);
  std::string labelForSegment(int64_t segment) const;
  void setLabel(const std::string &label, int64_t segment);
  // -1 when no segment is selected.
  int64_t selectedSegment() const;
  void setSelectedSegment(int64_t segment);
  SegmentSwitchTracking trackingMode() const;
  void setTrackingMode(SegmentSwitchTracking tracking);
  SegmentStyle segmentStyle() const;
  void setSegmentStyle(SegmentStyle style);
  // The fill of the selected segment; by default the accent blue.
  std::optional<gfx::Color> selectedSegmentBezelColor() const;
  void setSelectedSegmentBezelColor(std::optional<gfx::Color> color);

  void mouseDown(const Event &event) override;
  void mouseDragged(const Event &event) override;
  void mouseUp(const Event &event) override;
  void drawRect(gfx::Rect dirty) override;

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

enum class ImageScaling : int32_t { ProportionallyDown = 0, AxesIndependently = 1, None = 2, ProportionallyUpOrDown = 3 };

class ImageView : public Control {
public:
  static std::shared_ptr<ImageView> imageViewWithImage(std::shared_ptr<gfx::Image> image);

  explicit ImageView(gfx::Rect frame = {});
  ~ImageView() override;
  std::string className() const override { return "ImageView"; }

  const std::shared_ptr<gfx::Image> &image() const;
  void setImage(std::shared_ptr<gfx::Image> image);
  ImageScaling imageScaling() const;
  void setImageScaling(ImageScaling scaling);
  void drawRect(gfx::Rect dirty) override;
  View *hitTest(gfx::Point point) override;

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

} // namespace os

#pragma GCC visibility pop
