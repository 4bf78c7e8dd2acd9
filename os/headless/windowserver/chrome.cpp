/*
 * Lays out and paints the title bar, title and window buttons from the window's current frame and
 * style mask, keeping no state between calls. One helper places the buttons, so the circles drawn
 * and the close button's click area stay together. Windows without the titled style get empty
 * rectangles and no drawing.
 */
#include "windowserver/chrome.h"

#include "toolkit/look.h"

namespace headless::chrome {

using os::gfx::Color;
using os::gfx::Rect;

namespace {
constexpr double kButtonSize = 12;
// Centres of the close, minimise and zoom buttons, from the left edge.
constexpr double kButtonX[] = {14, 34, 54};

Rect buttonRect(const os::Window &window, int index) {
  // Window y grows up, so the bar's middle is half its height below the top edge. In a window 300
  // points high, cy is 286 and the close button's rectangle starts at (8, 280).
  double cy = window.frame().height() - kTitleBarHeight / 2;
  return {kButtonX[index] - kButtonSize / 2, cy - kButtonSize / 2, kButtonSize, kButtonSize};
}
} // namespace

bool hasTitleBar(const os::Window &window) { return (window.styleMask() & os::WindowStyle::Titled) != 0; }

Rect titleBarRect(const os::Window &window) {
  if (!hasTitleBar(window)) return {};
  double w = window.frame().width(), h = window.frame().height();
  return {0, h - kTitleBarHeight, w, kTitleBarHeight};
}

Rect closeButtonRect(const os::Window &window) {
  if (!hasTitleBar(window) || !(window.styleMask() & os::WindowStyle::Closable)) return {};
  // The negative inset grows the click area by a point on each side, to 14 points square.
  return buttonRect(window, 0).insetBy(-1, -1);
}

void draw(const os::Window &window) {
  if (!hasTitleBar(window)) return;
  bool dark = window.effectiveAppearance() == os::Appearance::DarkAqua;
  Rect bar = titleBarRect(window);
  if (!window.titlebarAppearsTransparent()) {
    os::gfx::Path::rect(bar).fill(dark ? Color::white(0.16, 1) : Color::white(0.91, 1));
    os::gfx::Path::rect({bar.minX(), bar.minY(), bar.width(), 1}).fill(Color::white(0, dark ? 0.5 : 0.1));
  }
  if (window.titleVisibility() == os::TitleVisibility::Visible && !window.title().empty()) {
    os::gfx::TextAttributes attributes;
    attributes.font = os::gfx::Font::system(13, os::gfx::FontWeight::Semibold);
    attributes.foregroundColor = look::labelColor(window.effectiveAppearance());
    attributes.paragraphStyle =
        os::gfx::ParagraphStyle{os::gfx::TextAlignment::Center, os::gfx::LineBreakMode::TruncatingTail, 1};
    os::gfx::AttributedString title(window.title(), attributes);
    // 70 points on each side clear the buttons, which end at x 60, and keep the title centred.
    // Below 140 points the width stops at zero.
    Rect area{70, bar.minY(), std::max(0.0, bar.width() - 140), bar.height()};
    double h = title.boundingSize({area.width(), 0}).height;
    title.drawInRect({area.minX(), area.minY() + (area.height() - h) / 2, area.width(), h});
  }
  const uint64_t styles[] = {os::WindowStyle::Closable, os::WindowStyle::Miniaturizable, os::WindowStyle::Resizable};
  const Color colours[] = {Color::sRGB(1, 95 / 255.0, 87 / 255.0, 1), Color::sRGB(254 / 255.0, 188 / 255.0, 46 / 255.0, 1),
                           Color::sRGB(40 / 255.0, 200 / 255.0, 64 / 255.0, 1)};
  // The index ties style, colour and position together; a missing button leaves a gap and the
  // others keep their places.
  for (int i = 0; i < 3; ++i) {
    if (!(window.styleMask() & styles[i])) continue;
    auto circle = os::gfx::Path::roundedRect(buttonRect(window, i), kButtonSize / 2, kButtonSize / 2);
    circle.fill(colours[i]);
    circle.setLineWidth(0.5);
    circle.stroke(Color::white(0, 0.2));
  }
}

} // namespace headless::chrome
