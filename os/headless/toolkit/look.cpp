/*
 * Supplies default colours to the drawing code; the appearance is asked of the view host on each
 * call, so nothing needs updating when a view changes windows.
 */
#include "toolkit/look.h"

#include "os/view.h"
#include "toolkit/viewhost.h"

namespace headless::look {

os::Appearance appearanceOf(const os::View &view) {
  auto *window = view.window();
  return window ? viewHost().appearance(*window) : os::Appearance::Aqua;
}

os::gfx::Color labelColor(os::Appearance appearance) {
  return appearance == os::Appearance::DarkAqua ? os::gfx::Color::white(1, 0.85) : os::gfx::Color::white(0, 0.85);
}

os::gfx::Color accentColor() { return os::gfx::Color::sRGB(0, 122 / 255.0, 1, 1); }

} // namespace headless::look
