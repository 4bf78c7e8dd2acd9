// The panel's window background: navy, lighter at the top, with a soft blue
// glow spreading from just below the middle of the top edge.
#pragma once

#include <string>

#include "os/view.h"

namespace vt {

class GradientBackground : public os::View {
public:
  using os::View::View;
  std::string className() const override { return "GradientBackground"; }
  void drawRect(os::gfx::Rect dirty) override;
};

} // namespace vt
