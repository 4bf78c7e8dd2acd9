#include "notices/Banner.h"

#include <algorithm>

#include "os/screen.h"

namespace vt {

Banner &Banner::shared() {
  static Banner *banner = new Banner; // never destroyed
  return *banner;
}

void Banner::show(const std::string &text) {
  if (!label) {
    label = os::TextField::labelWithString("");
    label->setTextColor(os::gfx::Color::white(1, 1));
    label->setFont(os::gfx::Font::boldSystem(13));
    label->setAlignment(os::gfx::TextAlignment::Center);
    label->setAutoresizingMask(os::Autoresizing::WidthSizable | os::Autoresizing::MinYMargin |
                               os::Autoresizing::MaxYMargin);
  }
  if (!window) {
    auto strip = os::Window::create({0, 0, 640, 34}, os::WindowStyle::Borderless, os::BackingStore::Buffered, false);
    strip->setOpaque(false);
    strip->setBackgroundColor(os::gfx::Color::calibratedRGB(20 / 255.0, 30 / 255.0, 60 / 255.0, 0.96));
    strip->setLevel(os::WindowLevel::ScreenSaver);
    strip->setIgnoresMouseEvents(true);
    strip->setCollectionBehavior(os::CollectionBehavior::CanJoinAllSpaces | os::CollectionBehavior::Stationary |
                                 os::CollectionBehavior::FullScreenAuxiliary);
    strip->setHasShadow(false);
    // A label draws its text from its top edge down: one line high and
    // centred, its text sits in the middle of the strip. The line's height
    // is the font's, whatever the text.
    auto bounds = strip->contentView()->bounds();
    auto attributes = label->attributedStringValue().attributes();
    double line = os::gfx::AttributedString("Ag", attributes).boundingSize({0, 0}).height;
    label->setFrame({0, (bounds.height() - line) / 2, bounds.width(), line});
    strip->contentView()->addSubview(label);
    window = strip;
  }
  label->setStringValue(text);
  if (auto screen = os::Screen::mainScreen()) {
    auto frame = screen->frame();
    double width = std::min(frame.width() - 40, 700.0);
    window->setFrame({frame.minX() + (frame.width() - width) * 0.5, frame.minY() + frame.height() - 42, width, 34},
                     true);
  }
  window->orderFrontRegardless();
}

void Banner::hide() {
  if (!window) return;
  window->orderOut();
  window.reset();
}

} // namespace vt
