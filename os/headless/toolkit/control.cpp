// Control: the action and the press tracking that buttons and segmented
// controls share.
#include "os/application.h"

#include "app/violations.h"
#include "os/controls.h"

namespace os {

// One allocation per control; a press shows only in highlighted, so the mouse handlers keep no
// other record of it.
struct Control::Impl {
  Action action;
  bool enabled = true;
  bool highlighted = false;
};

Control::Control(gfx::Rect frame) : View(frame), impl_(std::make_unique<Impl>()) {}
Control::~Control() = default;

void Control::setAction(Action action) { impl_->action = std::move(action); }
const Control::Action &Control::action() const { return impl_->action; }
bool Control::isEnabled() const { return impl_->enabled; }
bool Control::isHighlighted() const { return impl_->highlighted; }

bool Control::sendAction() {
  if (!impl_->action) return false;
  // The lock gives null for a control that no shared_ptr owns; nothing is kept alive then.
  auto keep = weak_from_this().lock(); // the action may take the control's window away
  // The action runs from a copy, so it may call setAction on this control without destroying the
  // callable that is still running.
  Action action = impl_->action;
  action(*this);
  return true;
}

void Control::setEnabled(bool enabled) {
  headless::MainThreadOnly check;
  if (enabled == impl_->enabled) return;
  impl_->enabled = enabled;
  setNeedsDisplay(true);
}

void Control::setHighlighted(bool highlighted) {
  headless::MainThreadOnly check;
  if (highlighted == impl_->highlighted) return;
  impl_->highlighted = highlighted;
  setNeedsDisplay(true);
}

void Control::mouseDown(const Event &) {
  if (impl_->enabled) setHighlighted(true);
}

void Control::mouseDragged(const Event &event) {
  // Dragging out of the bounds drops the highlight and dragging back in restores it, before
  // anything is sent.
  if (impl_->enabled) setHighlighted(bounds().contains(locationOf(event)));
}

void Control::mouseUp(const Event &event) {
  if (!impl_->enabled) return;
  bool inside = bounds().contains(locationOf(event));
  // The highlight goes first, so the action finds the control at rest. Nothing touches members
  // after sendAction, since the control may be gone by then.
  setHighlighted(false);
  if (inside) sendAction();
}

} // namespace os
