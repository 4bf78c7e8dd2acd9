// The window server serves the views in its windows.
#include "toolkit/viewhost.h"

#include "os/window.h"
#include "windowserver/windowserver.h"

namespace headless {

namespace {

// Changes go to the shared window server, while points and appearance are answered by the window
// itself.
class WindowViewHost final : public ViewHost {
public:
  // False asks for a display pass without marking the whole window for redrawing.
  void listedChanged(os::Window &window) override { WindowServer::shared().changed(window, false); }
  void displayNeeded(os::Window &window, os::gfx::Rect rect) override {
    WindowServer::shared().displayNeeded(window, rect);
  }
  os::gfx::Point fromDisplay(const os::Window &window, os::gfx::Point global) const override {
    return window.convertPointFromDisplay(global);
  }
  os::Appearance appearance(const os::Window &window) const override { return window.effectiveAppearance(); }
};

// Initialising this constant installs the host as the program loads; the comma expression exists
// only to yield a value.
[[maybe_unused]] const bool hosted = (setViewHost(new WindowViewHost), true); // never destroyed

} // namespace

} // namespace headless
