// The injector: the technician's pointer, wheel and key actions as synthetic
// events posted at the HID level, each tagged as the library's own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>

#include "os/events.h"

namespace vt {

// Written into the user-data field of every injected event; the input lock
// lets exactly the events that carry it through.
inline constexpr int64_t injectedEventTag = 0x56544E4A; // "VTNJ"

class Injector {
public:
  static Injector &shared();

  // A move (a drag while a button is held), a scroll of wheel / 120 lines
  // when wheel is nonzero, then a press or release of `button` (0 none, 1
  // left, 2 right, 3 middle, any other nonzero value left).
  void mouse(double x, double y, int32_t button, bool down, int32_t wheel);
  void key(uint16_t keyCode, bool down, uint64_t flags);
  // Releases every held button at the latest position.
  void reset();
  // Whether the process may post events, asked again at every call (never
  // prompts). Without it every call above posts nothing and no button is
  // taken as pressed; one log line tells each change.
  bool injectAllowed();

  Injector();

  std::shared_ptr<os::events::EventSource> source; // null: events without a source
  std::set<os::events::MouseButton> pressedButtons;
  double lastX = 0;
  double lastY = 0;
  os::events::TapLocation tap = os::events::TapLocation::HID;

private:
  // True when the event entered the event stream.
  bool post(const std::shared_ptr<os::events::Event> &event);
  std::atomic<int> lastAllowed{1}; // a process starts out allowed: only a change is told
};

} // namespace vt
