// The application object, its event loop and its events.
//
// Threads:    the main thread (the process's initial thread) for everything
//             but postEvent, shared, existing, isActive and isRunning, which
//             any thread may call.
// Failures:   activation and policy changes are requests the system may
//             decline: activate and setActivationPolicy answer the outcome.
//             otherEvent answers null for an event it cannot make.
// Ownership:  shared_ptr: the application object lives until the process
//             ends; an event belongs to whoever holds it, the queue holds a
//             posted one until it is dispatched.
// Exceptions: none; nothing is thrown across these calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "os/geometry.h"

#pragma GCC visibility push(default)

namespace os {

namespace gfx {
class Image;
}

enum class EventType : int32_t {
  LeftMouseDown = 1,
  LeftMouseUp = 2,
  RightMouseDown = 3,
  RightMouseUp = 4,
  MouseMoved = 5,
  LeftMouseDragged = 6,
  RightMouseDragged = 7,
  KeyDown = 10,
  KeyUp = 11,
  FlagsChanged = 12,
  ApplicationDefined = 15,
  ScrollWheel = 22,
  OtherMouseDown = 25,
  OtherMouseUp = 26,
  OtherMouseDragged = 27,
};

// An application event: what the event loop takes and dispatches.
class Event {
public:
  EventType type = EventType::ApplicationDefined;
  gfx::Point location;          // global display space for mouse events
  uint64_t modifierFlags = 0;
  double timestamp = 0;
  int64_t windowNumber = 0;
  int16_t subtype = 0;
  int64_t data1 = 0, data2 = 0;
  int32_t keyCode = 0;
  int32_t button = 0;
  int32_t clickCount = 0;
  double scrollDelta = 0;     // for scroll-wheel events: lines, or pixels when precise
  bool hasPreciseScrollingDeltas = false; // a pixel-unit scroll
  int32_t sourceStateID = -1; // the event source state of the input event (-1 private or none)
  int64_t userData = 0;       // the user-data field of the input event it came from
  int64_t eventNumber = 0;    // the event server's number of that event (0: none)

  // An "other" event (application-defined and the like); null when it cannot
  // be made (an unknown type).
  static std::shared_ptr<Event> otherEvent(EventType type, gfx::Point location, uint64_t modifierFlags,
                                           double timestamp, int64_t windowNumber, void *context,
                                           int16_t subtype, int64_t data1, int64_t data2);
};

enum class ActivationPolicy : int32_t { Regular = 0, Accessory = 1, Prohibited = 2 };

class Application {
public:
  // The process's application object, created by the first call.
  static std::shared_ptr<Application> shared();
  // The application object if one was created, else null.
  static std::shared_ptr<Application> existing();

  // True when the policy was changed.
  bool setActivationPolicy(ActivationPolicy policy);
  ActivationPolicy activationPolicy() const;
  // Asks to become the active application: a request the system may decline
  // (the active application keeps the keyboard). True when the application
  // is active now. Main thread.
  bool activate();
  bool isActive() const;
  bool isRunning() const;

  // The application's icon; the system's generic one when the bundle has none.
  std::shared_ptr<gfx::Image> applicationIconImage() const;

  // Runs the event loop on the calling (main) thread: events, main-queue work,
  // timers and run-loop sources, until stop() has been called and the loop has
  // taken the next event.
  void run();
  // Asks the running loop to end after the next event it takes. Main thread.
  void stop(void *sender);
  // Queues an event, at the head of the queue when atStart. Any thread.
  void postEvent(const std::shared_ptr<Event> &event, bool atStart);

  // Dispatches an event (window-server events go to windows). Main thread.
  void sendEvent(const Event &event);

  Application();
  ~Application();
  Application(const Application &) = delete;
  Application &operator=(const Application &) = delete;

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

} // namespace os

#pragma GCC visibility pop
