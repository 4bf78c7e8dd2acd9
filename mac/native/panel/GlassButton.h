// The panel's button: no bezel, a translucent white layer with rounded
// corners and a hairline border, lighter while pressed.
#pragma once

#include <string>

#include "os/controls.h"

namespace vt {

class GlassButton : public os::Button {
public:
  explicit GlassButton(os::gfx::Rect frame = {});
  std::string className() const override { return "GlassButton"; }

  // Borderless, regular-square bezel, layer-backed: radius 9, white 0.10
  // background, 1-point white 0.12 border.
  void setup();
  // The title in the system font 12.5 semibold, white at 0.92.
  void setLabel(const std::string &text);
  // The background: white 0.18 while highlighted, else 0.10.
  void updateLayer() override;
  // Sets the background as updateLayer does, then draws the button.
  void drawRect(os::gfx::Rect dirty) override;

private:
  void shade();
};

} // namespace vt
