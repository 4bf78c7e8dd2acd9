#include "input/InputLock.h"

#include "input/Injector.h"
#include "frame/Post.h"
#include "os/access.h"
#include "os/log.h"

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
  wanted_ = on;
  if (on) {
    if (tap) return;
    auto made = os::events::EventTap::create(os::events::TapLocation::Session, os::events::TapPlacement::HeadInsert,
                                             os::events::TapOptions::Default, mask, callback, nullptr);
    if (!made) return;
    auto madeSource = made->runLoopSource();
    os::RunLoop::main().addSource(madeSource, os::RunLoopMode::Common);
    made->enable(true);
    tap = std::move(made);
    source = std::move(madeSource);
    holding_ = true;
  } else {
    removeTap();
  }
}

void InputLock::removeTap() {
  holding_ = false;
  if (tap) tap->enable(false);
  if (source) os::RunLoop::main().removeSource(source, os::RunLoopMode::Common);
  tap.reset();
  source.reset();
}

bool InputLock::available() const { return os::access::isProcessTrusted(); }

InputLock::State InputLock::state() {
  if (!wanted_) return Off;
  // Trust withdrawn: the system no longer takes the tap's answers.
  if (!holding_ || !os::access::isProcessTrusted()) return NotHolding;
  // Secure event input keeps key events from every tap: the local keyboard passes.
  State now = os::events::isSecureEventInputEnabled() ? PointerOnly : Holding;
  if (lastHeld_.exchange(now) != now)
    os::log::write(now == PointerOnly ? "vt_input_lock: secure event input is on: the local keyboard passes"
                                      : "vt_input_lock: secure event input is off: the keyboard is held again");
  return now;
}

// On the main thread, for every event of the mask while the lock is on: one
// field read and one comparison.
std::shared_ptr<os::events::Event> InputLock::callback(EventType type, const std::shared_ptr<os::events::Event> &event,
                                                       void *) {
  if (static_cast<uint32_t>(type) >= static_cast<uint32_t>(EventType::TapDisabledByTimeout)) {
    // Enabled again only while trusted: without trust every batch would wait
    // out the system's timeout again, stalling all input, the technician's too.
    if (os::access::isProcessTrusted()) {
      if (shared().tap) shared().tap->enable(true);
    } else if (shared().tap) {
      shared().holding_ = false;
      postToMain([] {
        if (!shared().holding_) shared().removeTap();
      });
      os::log::write("vt_input_lock: accessibility trust was withdrawn: the lock is removed");
    }
    return event;
  }
  if (event->integerValueField(os::events::Field::EventSourceUserData) == injectedEventTag) return event;
  return nullptr;
}

} // namespace vt
