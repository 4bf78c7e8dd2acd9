// The control API: the window list and other applications' windows.
#include "vtos.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/onmain.h"
#include "control/control.h"
#include "windowserver/windowserver.h"

using headless::control::copyOut;
using headless::control::guarded;

extern "C" {

char *vtos_windows_json(void) {
  return guarded<char *>(nullptr, [] {
    return copyOut(headless::WindowServer::shared().windowsJson());
  });
}

int32_t vtos_place_window(double x, double y, double w, double h, int32_t level) {
  return guarded(-1, [&] {
    // The closure shares ownership of the result, so it never writes into this call's stack frame,
    // however late it runs.
    auto id = std::make_shared<int64_t>(-1);
    if (!headless::onMain([id, x, y, w, h, level] {
          *id = headless::WindowServer::shared().placeOther({x, y, w, h}, level);
        }))
      return -1;
    return static_cast<int32_t>(*id);
  });
}

int32_t vtos_set_window_color(int32_t id, double red, double green, double blue) {
  return guarded(-1, [&] {
    // Clamping alone would let NaN through, so non-finite values become 0 first: 1.5 gives 1, -0.2
    // gives 0, and infinity gives 0, not 1.
    auto unit = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; };
    auto colour = os::gfx::Color::sRGB(unit(red), unit(green), unit(blue), 1);
    auto done = std::make_shared<bool>(false);
    if (!headless::onMain([done, id, colour] { *done = headless::WindowServer::shared().recolourOther(id, colour); }))
      return -1;
    // -1 thus means either that the main thread was not reached or that the window server did not
    // recolour that id.
    return *done ? 0 : -1;
  });
}

int32_t vtos_window_clicks(int32_t id) {
  return guarded(-1, [&] { return static_cast<int32_t>(headless::WindowServer::shared().clicks(id)); });
}

} // extern "C"
