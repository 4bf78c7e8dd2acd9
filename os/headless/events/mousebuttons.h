// The control API's mouse buttons (1 left, 2 right, 3 middle; any other
// nonzero code acts as left) and the event types of each button.
#pragma once

#include <cstdint>

#include "os/events.h"

namespace headless::mousebuttons {

using os::events::EventType;
using os::events::MouseButton;

inline MouseButton fromCode(int32_t code) {
  return code == 2 ? MouseButton::Right : code == 3 ? MouseButton::Center : MouseButton::Left;
}

inline EventType downOf(MouseButton b) {
  return b == MouseButton::Left ? EventType::LeftMouseDown
         : b == MouseButton::Right ? EventType::RightMouseDown
                                   : EventType::OtherMouseDown;
}

inline EventType upOf(MouseButton b) {
  return b == MouseButton::Left ? EventType::LeftMouseUp
         : b == MouseButton::Right ? EventType::RightMouseUp
                                   : EventType::OtherMouseUp;
}

inline EventType dragOf(MouseButton b) {
  return b == MouseButton::Left ? EventType::LeftMouseDragged
         : b == MouseButton::Right ? EventType::RightMouseDragged
                                   : EventType::OtherMouseDragged;
}

} // namespace headless::mousebuttons
