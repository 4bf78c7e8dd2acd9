// A faintly lit card with a hairline border and a highlight line along its
// top edge that fades out towards both ends.
#pragma once

#include <string>

#include "os/view.h"

namespace vt {

class CardView : public os::View {
public:
  using os::View::View;
  std::string className() const override { return "CardView"; }
  void drawRect(os::gfx::Rect dirty) override;
};

} // namespace vt
