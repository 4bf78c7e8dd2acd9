/*
 * Holds back local input with an event tap served by the main run loop. set installs or removes
 * the tap together with its run loop source, and a non-null tap is what marks the lock as on.
 * While it is on, callback passes events carrying the Injector's tag, drops other input, and
 * switches the tap back on when the system reports it disabled.
 */
#include "input/InputLock.h"

#include "input/Injector.h"
#include "os/access.h"

namespace vt {

using os::events::EventType;
using os::events::maskBit;

// Breaks the build if the hexadecimal mask and this list of event types drift apart.
static_assert(InputLock::mask ==
              (maskBit(EventType::LeftMouseDown) | maskBit(EventType::LeftMouseUp) |
               maskBit(EventType::RightMouseDown) | maskBit(EventType::RightMouseUp) |
               maskBit(EventType::MouseMoved) | maskBit(EventType::LeftMouseDragged) |
               maskBit(EventType::RightMouseDragged) | maskBit(EventType::KeyDown) | maskBit(EventType::KeyUp) |
               maskBit(EventType::FlagsChanged) | maskBit(EventType::ScrollWheel) |
               maskBit(EventType::OtherMouseDown) | maskBit(EventType::OtherMouseUp) |
               maskBit(EventType::OtherMouseDragged)));

InputLock &InputLock::shared() {
  static auto *lock = new InputLock; // never destroyed
  return *lock;
}

void InputLock::set(bool on) {
  if (on) {
    // A repeated "on" keeps the existing tap, so a single "off" is enough to remove it.
    if (tap) return;
    auto made = os::events::EventTap::create(os::events::TapLocation::Session, os::events::TapPlacement::HeadInsert,
                                             os::events::TapOptions::Default, mask, callback, nullptr);
    // Both fields are still null here, so the lock stays off and a later call can try again.
    if (!made) return;
    auto madeSource = made->runLoopSource();
    os::RunLoop::main().addSource(madeSource, os::RunLoopMode::Common);
    made->enable(true);
    tap = std::move(made);
    source = std::move(madeSource);
  } else {
    if (tap) tap->enable(false);
    if (source) os::RunLoop::main().removeSource(source, os::RunLoopMode::Common);
    tap.reset();
    source.reset();
  }
}

bool InputLock::available() const { return os::access::isProcessTrusted(); }

// On the main thread, for every event of the mask while the lock is on: one
// field read and one comparison.
std::shared_ptr<os::events::Event> InputLock::callback(EventType type, const std::shared_ptr<os::events::Event> &event,
                                                       void *) {
  // Disabled notices are numbered above the input types and carry no input, so they are handled
  // before the tag is looked at.
  if (static_cast<uint32_t>(type) >= static_cast<uint32_t>(EventType::TapDisabledByTimeout)) {
    if (shared().tap) shared().tap->enable(true);
    return event;
  }
  if (event->integerValueField(os::events::Field::EventSourceUserData) == injectedEventTag) return event;
  return nullptr;
}

} // namespace vt
