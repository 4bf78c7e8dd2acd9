// The host panel's shared look: its three text colours, the status colours
// and the logo. The panel itself (its instance and layouts) grows here.
#pragma once

#include <cstdint>
#include <memory>

#include "os/gfx.h"

namespace vt {

class Panel {
public:
  // sRGB 139, 154, 255: headings and the main value.
  static const os::gfx::Color &accent();
  // White at 0.55: captions.
  static const os::gfx::Color &muted();
  // White at 0.92: values.
  static const os::gfx::Color &ink();
  // The colour of a status code: 1 green, 2 blue, 3 red, anything else amber.
  static os::gfx::Color color(int32_t status);
  // The bundle's "logo.svg" in its own colours, else the application's icon;
  // loaded anew on every call. Null when there is neither.
  static std::shared_ptr<os::gfx::Image> loadLogo();
};

} // namespace vt
