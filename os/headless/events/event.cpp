// Synthetic events: their kinds and fields.
#include "os/events.h"

#include "events/sourcestates.h"

namespace os::events {

namespace {

// Decides what createMouseEvent accepts. Scroll wheel events are not among them, as they have a
// creator of their own.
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

struct EventSource::Impl {
  int32_t stateID;
};

// Takes any state ID; the range check is in create.
EventSource::EventSource(int32_t stateID) : impl_(new Impl{stateID}) {}
EventSource::~EventSource() = default;
int32_t EventSource::stateID() const { return impl_->stateID; }

// One record serves every kind of event. Fields that do not apply to a kind keep their defaults,
// so reading them gives 0 or false rather than an error.
struct Event::Impl {
  EventType type;
  std::shared_ptr<EventSource> source;
  gfx::Point location;
  MouseButton button = MouseButton::Left;
  bool keyDown = false;
  uint64_t flags = 0;
  int64_t clickState = 0;
  int64_t keyCode = 0;
  // createScrollWheelEvent fills either `lines` or `pixels`, and `continuous` tells which one.
  int64_t lines = 0;
  int64_t pixels = 0;
  bool continuous = false;
  int64_t userData = 0;
};

Event::Event(EventType type, std::shared_ptr<EventSource> source) : impl_(std::make_unique<Impl>()) {
  impl_->type = type;
  impl_->source = std::move(source);
}
Event::~Event() = default;
// The copy gets its own Impl, so setters on it leave the original alone; only the source object is
// shared. EventServer::filter depends on this when it hands a tap's callback a copy while the
// original may pass on.
Event::Event(const Event &other) : impl_(std::make_unique<Impl>(*other.impl_)) {}
// Copies the values into the existing Impl instead of sharing it, so the two events stay
// independent afterwards.
Event &Event::operator=(const Event &other) {
  *impl_ = *other.impl_;
  return *this;
}

EventType Event::type() const { return impl_->type; }
gfx::Point Event::location() const { return impl_->location; }
MouseButton Event::mouseButton() const { return impl_->button; }
bool Event::keyDown() const { return impl_->keyDown; }
const std::shared_ptr<EventSource> &Event::source() const { return impl_->source; }
uint64_t Event::flags() const { return impl_->flags; }
void Event::setFlags(uint64_t flags) { impl_->flags = flags; }

// Accepts -1, 0 and 1, and returns null for any other state ID.
std::shared_ptr<EventSource> EventSource::create(int32_t stateID) {
  if (stateID < -1 || stateID > 1) return nullptr;
  return std::make_shared<EventSource>(stateID);
}

// Returns null for a type that is not a mouse event. Flags and click state start at 0 whatever the
// source; a caller that wants a double click or a held modifier sets them afterwards.
std::shared_ptr<Event> Event::createMouseEvent(const std::shared_ptr<EventSource> &source, EventType type,
                                               gfx::Point location, MouseButton button) {
  if (!isMouse(type)) return nullptr;
  auto event = std::make_shared<Event>(type, source);
  event->impl_->location = location;
  event->impl_->button = button;
  return event;
}

// Only the first wheel's delta is kept, though a count of 1 to 3 is accepted; any other count
// gives null. With pixel units and wheel1 = -30, `pixels` is -30, `continuous` is true and `lines`
// stays 0.
std::shared_ptr<Event> Event::createScrollWheelEvent(const std::shared_ptr<EventSource> &source, ScrollUnit units,
                                                     uint32_t wheelCount, int32_t wheel1, int32_t, int32_t) {
  if (wheelCount < 1 || wheelCount > 3) return nullptr;
  auto event = std::make_shared<Event>(EventType::ScrollWheel, source);
  if (units == ScrollUnit::Pixel) {
    event->impl_->continuous = true;
    event->impl_->pixels = wheel1;
  } else {
    event->impl_->lines = wheel1;
  }
  return event;
}

std::shared_ptr<Event> Event::createKeyboardEvent(const std::shared_ptr<EventSource> &source, uint16_t keyCode,
                                                  bool keyDown) {
  // A modifier key gives FlagsChanged for both press and release, so key code 56 has the same type
  // either way and only keyDown() tells them apart.
  EventType type = isModifierKey(keyCode) ? EventType::FlagsChanged : keyDown ? EventType::KeyDown : EventType::KeyUp;
  auto event = std::make_shared<Event>(type, source);
  event->impl_->keyCode = keyCode;
  event->impl_->keyDown = keyDown;
  // The flags are those of the source's state at creation, not at posting. Without a source they
  // stay 0.
  if (source) event->impl_->flags = headless::SourceStates::shared().flags(source->stateID());
  return event;
}

int64_t Event::integerValueField(Field field) const {
  switch (field) {
  case Field::MouseEventClickState: return impl_->clickState;
  case Field::KeyboardEventKeycode: return impl_->keyCode;
  case Field::ScrollWheelEventDeltaAxis1: return impl_->lines;
  case Field::EventSourceUserData: return impl_->userData;
  // An event without a source reads the same as one whose source has state -1.
  case Field::EventSourceStateID: return impl_->source ? impl_->source->stateID() : -1;
  case Field::ScrollWheelEventIsContinuous: return impl_->continuous ? 1 : 0;
  case Field::ScrollWheelEventPointDeltaAxis1: return impl_->pixels;
  }
  return 0;
}

// Stores the value alone and derives nothing from it: a KeyDown event given a modifier's key code
// stays KeyDown, and setting the line delta leaves the pixel delta as it was.
void Event::setIntegerValueField(Field field, int64_t value) {
  switch (field) {
  case Field::MouseEventClickState: impl_->clickState = value; break;
  case Field::KeyboardEventKeycode: impl_->keyCode = value; break;
  case Field::ScrollWheelEventDeltaAxis1: impl_->lines = value; break;
  case Field::EventSourceUserData: impl_->userData = value; break;
  case Field::ScrollWheelEventPointDeltaAxis1: impl_->pixels = value; break;
  case Field::EventSourceStateID:
  case Field::ScrollWheelEventIsContinuous: break; // given by the source and the unit
  }
}

} // namespace os::events
