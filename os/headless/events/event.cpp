// Synthetic events: their kinds and fields.
#include "os/events.h"

#include "events/sourcestates.h"

namespace os::events {

namespace {

bool isMouse(EventType type) {
  switch (type) {
  case EventType::LeftMouseDown:
  case EventType::LeftMouseUp:
  case EventType::RightMouseDown:
  case EventType::RightMouseUp:
  case EventType::MouseMoved:
  case EventType::LeftMouseDragged:
  case EventType::RightMouseDragged:
  case EventType::OtherMouseDown:
  case EventType::OtherMouseUp:
  case EventType::OtherMouseDragged: return true;
  default: return false;
  }
}

// Command (right and left), shift, caps lock, option, control, their right
// keys and fn: pressing them changes the flags, it types nothing.
bool isModifierKey(uint16_t keyCode) { return keyCode >= 54 && keyCode <= 63; }

} // namespace

std::shared_ptr<EventSource> EventSource::create(int32_t stateID) {
  if (stateID < -1 || stateID > 1) return nullptr;
  return std::make_shared<EventSource>(stateID);
}

std::shared_ptr<Event> Event::createMouseEvent(const std::shared_ptr<EventSource> &source, EventType type,
                                               gfx::Point location, MouseButton button) {
  if (!isMouse(type)) return nullptr;
  auto event = std::make_shared<Event>(type, source);
  event->location_ = location;
  event->button_ = button;
  return event;
}

std::shared_ptr<Event> Event::createScrollWheelEvent(const std::shared_ptr<EventSource> &source, ScrollUnit units,
                                                     uint32_t wheelCount, int32_t wheel1, int32_t, int32_t) {
  if (wheelCount < 1 || wheelCount > 3) return nullptr;
  auto event = std::make_shared<Event>(EventType::ScrollWheel, source);
  if (units == ScrollUnit::Pixel) {
    event->continuous_ = true;
    event->pixels_ = wheel1;
  } else {
    event->lines_ = wheel1;
  }
  return event;
}

std::shared_ptr<Event> Event::createKeyboardEvent(const std::shared_ptr<EventSource> &source, uint16_t keyCode,
                                                  bool keyDown) {
  EventType type = isModifierKey(keyCode) ? EventType::FlagsChanged : keyDown ? EventType::KeyDown : EventType::KeyUp;
  auto event = std::make_shared<Event>(type, source);
  event->keyCode_ = keyCode;
  event->keyDown_ = keyDown;
  if (source) event->flags_ = headless::SourceStates::shared().flags(source->stateID());
  return event;
}

std::shared_ptr<Event> Event::createNotification(EventType type) { return std::make_shared<Event>(type, nullptr); }

int64_t Event::integerValueField(Field field) const {
  switch (field) {
  case Field::MouseEventClickState: return clickState_;
  case Field::KeyboardEventKeycode: return keyCode_;
  case Field::ScrollWheelEventDeltaAxis1: return lines_;
  case Field::EventSourceUserData: return userData_;
  case Field::EventSourceStateID: return source_ ? source_->stateID() : -1;
  case Field::ScrollWheelEventIsContinuous: return continuous_ ? 1 : 0;
  case Field::ScrollWheelEventPointDeltaAxis1: return pixels_;
  }
  return 0;
}

void Event::setIntegerValueField(Field field, int64_t value) {
  switch (field) {
  case Field::MouseEventClickState: clickState_ = value; break;
  case Field::KeyboardEventKeycode: keyCode_ = value; break;
  case Field::ScrollWheelEventDeltaAxis1: lines_ = value; break;
  case Field::EventSourceUserData: userData_ = value; break;
  case Field::ScrollWheelEventPointDeltaAxis1: pixels_ = value; break;
  case Field::EventSourceStateID:
  case Field::ScrollWheelEventIsContinuous: break; // given by the source and the unit
  }
}

} // namespace os::events
