// Control: the action and the press tracking that buttons and segmented
// controls share.
#include "os/application.h"

#include "app/violations.h"
#include "os/controls.h"

namespace os {

bool Control::sendAction() {
  if (!action_) return false;
  auto keep = weak_from_this().lock(); // the action may take the control's window away
  Action action = action_;
  action(*this);
  return true;
}

void Control::setEnabled(bool enabled) {
  headless::MainThreadOnly check;
  if (enabled == enabled_) return;
  enabled_ = enabled;
  setNeedsDisplay(true);
}

void Control::setHighlighted(bool highlighted) {
  headless::MainThreadOnly check;
  if (highlighted == highlighted_) return;
  highlighted_ = highlighted;
  setNeedsDisplay(true);
}

void Control::mouseDown(const Event &) {
  if (enabled_) setHighlighted(true);
}

void Control::mouseDragged(const Event &event) {
  if (enabled_) setHighlighted(bounds().contains(locationOf(event)));
}

void Control::mouseUp(const Event &event) {
  if (!enabled_) return;
  bool inside = bounds().contains(locationOf(event));
  setHighlighted(false);
  if (inside) sendAction();
}

} // namespace os
