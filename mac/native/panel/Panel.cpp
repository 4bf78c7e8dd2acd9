#include "panel/Panel.h"

#include "os/application.h"
#include "os/bundle.h"

namespace vt {

namespace {
os::gfx::Color rgb(int r, int g, int b) { return os::gfx::Color::sRGB(r / 255.0, g / 255.0, b / 255.0, 1); }
} // namespace

// Function-local statics: made once, safely against a concurrent first use.
const os::gfx::Color &Panel::accent() {
  static const os::gfx::Color colour = rgb(139, 154, 255);
  return colour;
}

const os::gfx::Color &Panel::muted() {
  static const os::gfx::Color colour = os::gfx::Color::white(1, 0.55);
  return colour;
}

const os::gfx::Color &Panel::ink() {
  static const os::gfx::Color colour = os::gfx::Color::white(1, 0.92);
  return colour;
}

os::gfx::Color Panel::color(int32_t status) {
  switch (status) {
  case 1: return rgb(79, 206, 124);
  case 2: return rgb(92, 116, 255);
  case 3: return rgb(255, 115, 115);
  default: return rgb(255, 185, 94);
  }
}

std::shared_ptr<os::gfx::Image> Panel::loadLogo() {
  if (auto path = os::Bundle::mainBundle()->pathForResource("logo", "svg")) {
    if (auto image = os::gfx::Image::fromFile(*path)) {
      image->setTemplate(false); // drawn in its own colours, in any appearance
      return image;
    }
  }
  auto app = os::Application::existing();
  return app ? app->applicationIconImage() : nullptr;
}

} // namespace vt
