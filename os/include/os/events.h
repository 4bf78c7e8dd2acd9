// Events and event taps: synthetic mouse, scroll-wheel and keyboard events,
// posted into the system's event stream, and taps that see (and may drop)
// each event before the system delivers it.
//
// Posted events enter at the level they are posted at and pass, in the order
// posted, through the enabled taps at that level and later ones (HID, then
// session) whose mask holds their type; an active tap's callback runs on the
// run loop to which its source was added (the main run loop). The system
// disables a tap whose callback keeps an event too long; the event passes and
// the callback is later sent an event of type TapDisabledByTimeout. The local
// user's input may disable a tap as well; its callback is then sent
// TapDisabledByUserInput. Events that pass are delivered to the applications.
//
// Threads:    events, sources and post: any thread. A tap's callback runs on
//             the main thread; make, enable and drop taps there.
// Failures:   the create calls answer null for what they cannot make; post
//             answers whether the event entered the stream (a null event,
//             no post-event access or a full queue drop it).
// Ownership:  shared_ptr: an event or source belongs to whoever holds it; a
//             tap is removed when its last reference goes. `userInfo` is kept
//             as it is and never freed.
// Exceptions: none; nothing is thrown across these calls, and a tap's
//             callback must not throw.
#pragma once

#include <cstdint>
#include <memory>

#include "os/geometry.h"
#include "os/runloop.h"

#pragma GCC visibility push(default)

namespace os::events {

enum class EventType : uint32_t {
  Null = 0,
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
  ScrollWheel = 22,
  OtherMouseDown = 25,
  OtherMouseUp = 26,
  OtherMouseDragged = 27,
  TapDisabledByTimeout = 0xFFFFFFFE,
  TapDisabledByUserInput = 0xFFFFFFFF,
};

enum class MouseButton : uint32_t { Left = 0, Right = 1, Center = 2 };

// The integer fields of an event.
enum class Field : uint32_t {
  MouseEventClickState = 1,
  KeyboardEventKeycode = 9,
  ScrollWheelEventDeltaAxis1 = 11, // lines, for line-unit scroll events
  EventSourceUserData = 42,        // 64 bits; travels with the event to every tap and to delivery
  EventSourceStateID = 45,         // the state of the source the event was made with (-1 without one)
  ScrollWheelEventIsContinuous = 88, // 1 for a pixel-unit scroll event, else 0
  ScrollWheelEventPointDeltaAxis1 = 96, // pixels, for pixel-unit scroll events
};

enum class ScrollUnit : uint32_t { Pixel = 0, Line = 1 };
enum class TapLocation : uint32_t { HID = 0, Session = 1 };
enum class TapPlacement : uint32_t { HeadInsert = 0, TailAppend = 1 };
enum class TapOptions : uint32_t { Default = 0 }; // an active filter: its callback may drop events

// Bits of an event mask: 1 << type.
using EventMask = uint64_t;
constexpr EventMask maskBit(EventType type) { return EventMask{1} << static_cast<uint32_t>(type); }

// Where events come from: state -1 a private state, 0 the combined session
// state, 1 the HID system state (the hardware).
class EventSource {
public:
  // Null when the state is unknown.
  static std::shared_ptr<EventSource> create(int32_t stateID);
  int32_t stateID() const;
  explicit EventSource(int32_t stateID);
  ~EventSource();
  EventSource(const EventSource &) = delete;
  EventSource &operator=(const EventSource &) = delete;

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

class Event {
public:
  // A mouse event of `type` at `location` (global display space: points, origin
  // top-left of the main display, y down). Null for a type that is no mouse
  // event. `source` may be null.
  static std::shared_ptr<Event> createMouseEvent(const std::shared_ptr<EventSource> &source, EventType type,
                                                 gfx::Point location, MouseButton button);
  // A scroll-wheel event with `wheelCount` (1 to 3) wheels in lines or
  // pixels; only the first wheel is delivered. It acts at the pointer position
  // when delivered. Null for a wheel count outside 1..3.
  static std::shared_ptr<Event> createScrollWheelEvent(const std::shared_ptr<EventSource> &source, ScrollUnit units,
                                                       uint32_t wheelCount, int32_t wheel1, int32_t wheel2 = 0,
                                                       int32_t wheel3 = 0);
  // A key down or up of a virtual key code; a modifier key (key codes 54 to
  // 63) makes a FlagsChanged event. It starts with the modifier flags of the
  // source's state (none without a source). Delivered to the key window.
  static std::shared_ptr<Event> createKeyboardEvent(const std::shared_ptr<EventSource> &source, uint16_t keyCode,
                                                    bool keyDown);

  EventType type() const;
  gfx::Point location() const;
  MouseButton mouseButton() const;
  bool keyDown() const;
  const std::shared_ptr<EventSource> &source() const;

  int64_t integerValueField(Field field) const;
  // Fields the event does not have are ignored.
  void setIntegerValueField(Field field, int64_t value);

  uint64_t flags() const;
  // Replaces all modifier flags.
  void setFlags(uint64_t flags);

  Event(EventType type, std::shared_ptr<EventSource> source);
  ~Event();
  Event(const Event &other);
  Event &operator=(const Event &other);

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

enum class PostResult : int32_t {
  Posted = 0,   // entered the event stream
  NoAccess = 1, // dropped: the process lacks post-event access
  NoEvent = 2,  // a null event, ignored
  Lost = 3,     // dropped: the system's event queue stayed full
};
// Posts `event` at `tap`: at the HID level it passes every tap, at the
// session level only the session taps. Any thread. Events of one thread
// reach the system in the order posted. The system's event queue is
// bounded: while it is backed up, pointer moves may be coalesced (the latest
// position wins), and while it is full the call waits for room, for a time
// the system sets, after which the event is lost.
PostResult post(TapLocation tap, const std::shared_ptr<Event> &event);

// True while secure event input is on (a focused password field, a secure
// terminal): no tap receives key events then. Any thread; never waits.
bool isSecureEventInputEnabled();

// A tap's callback: returns the event (or another one) to pass it, null to
// drop it. Runs on the main run loop; `userInfo` is what the tap was made with.
using TapCallback = std::shared_ptr<Event> (*)(EventType type, const std::shared_ptr<Event> &event, void *userInfo);

class EventTap {
public:
  // Makes a tap, enabled, inserted at the head or the tail of the taps at
  // `location`; taps at the HID level come before session taps. Null when it
  // cannot be made: the process is not trusted for accessibility, or the
  // system refuses the tap. The tap is removed when its last reference goes.
  static std::shared_ptr<EventTap> create(TapLocation location, TapPlacement placement, TapOptions options,
                                          EventMask mask, TapCallback callback, void *userInfo);
  ~EventTap();

  // The source that runs the callback; add it to the main run loop.
  std::shared_ptr<RunLoopSource> runLoopSource();
  void enable(bool on);
  bool isEnabled() const;

  struct Impl;
  explicit EventTap(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  EventTap(const EventTap &) = delete;
  EventTap &operator=(const EventTap &) = delete;

private:
  std::shared_ptr<Impl> impl_;
};

} // namespace os::events

#pragma GCC visibility pop
