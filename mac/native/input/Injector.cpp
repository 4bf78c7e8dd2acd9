#include "input/Injector.h"

#include "os/access.h"
#include "os/log.h"

namespace vt {

using os::events::Event;
using os::events::EventType;
using os::events::Field;
using os::events::MouseButton;

namespace {

MouseButton buttonOf(int32_t code) {
  return code == 2 ? MouseButton::Right : code == 3 ? MouseButton::Center : MouseButton::Left;
}

EventType pressOf(MouseButton b) {
  return b == MouseButton::Left    ? EventType::LeftMouseDown
         : b == MouseButton::Right ? EventType::RightMouseDown
                                   : EventType::OtherMouseDown;
}

EventType releaseOf(MouseButton b) {
  return b == MouseButton::Left    ? EventType::LeftMouseUp
         : b == MouseButton::Right ? EventType::RightMouseUp
                                   : EventType::OtherMouseUp;
}

EventType dragOf(MouseButton b) {
  return b == MouseButton::Left    ? EventType::LeftMouseDragged
         : b == MouseButton::Right ? EventType::RightMouseDragged
                                   : EventType::OtherMouseDragged;
}

} // namespace

Injector &Injector::shared() {
  static auto *injector = new Injector; // never destroyed
  return *injector;
}

Injector::Injector() : source(os::events::EventSource::create(0)) {}

bool Injector::injectAllowed() {
  bool allowed = os::access::preflightPostEventAccess();
  if (lastAllowed.exchange(allowed ? 1 : 0) != (allowed ? 1 : 0))
    os::log::write(allowed ? "vt_input: post-event access granted: injected input is posted"
                           : "vt_input: no post-event access: injected input is dropped");
  return allowed;
}

// An event that could not be made is skipped; the rest of the call goes on.
bool Injector::post(const std::shared_ptr<Event> &event) {
  if (!event) return false;
  event->setIntegerValueField(Field::EventSourceUserData, injectedEventTag);
  return os::events::post(tap, event) == os::events::PostResult::Posted;
}

void Injector::mouse(double x, double y, int32_t button, bool down, int32_t wheel) {
  lastX = x;
  lastY = y;
  if (!injectAllowed()) return;
  if (pressedButtons.empty()) {
    post(Event::createMouseEvent(source, EventType::MouseMoved, {x, y}, MouseButton::Left));
  } else {
    MouseButton held = *pressedButtons.begin();
    post(Event::createMouseEvent(source, dragOf(held), {x, y}, held));
  }
  if (wheel != 0) {
    int32_t lines = wheel / 120; // truncates toward zero: 250 gives 2, -119 gives 0
    post(Event::createScrollWheelEvent(source, os::events::ScrollUnit::Line, 1, lines, 0, 0));
  }
  if (button != 0) {
    MouseButton b = buttonOf(button);
    auto event = Event::createMouseEvent(source, down ? pressOf(b) : releaseOf(b), {x, y}, b);
    if (event) event->setIntegerValueField(Field::MouseEventClickState, 1);
    // A press the system dropped holds no button down.
    bool posted = post(event);
    if (!down)
      pressedButtons.erase(b);
    else if (posted || !event)
      pressedButtons.insert(b);
  }
}

void Injector::key(uint16_t keyCode, bool down, uint64_t flags) {
  if (!injectAllowed()) return;
  auto event = Event::createKeyboardEvent(source, keyCode, down);
  if (event) event->setFlags(flags);
  post(event);
}

void Injector::reset() {
  if (!injectAllowed()) return;
  for (MouseButton b : pressedButtons) post(Event::createMouseEvent(source, releaseOf(b), {lastX, lastY}, b));
  pressedButtons.clear();
}

} // namespace vt
