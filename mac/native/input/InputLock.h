// The local input lock: an active event tap at the session level that drops
// every keyboard, mouse-button, pointer-motion and scroll event that does not
// carry the injector's tag. Its fields are used on the main thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "os/events.h"
#include "os/runloop.h"

namespace vt {

class InputLock {
public:
  static InputLock &shared();

  // Installs (on) or removes the tap. Main thread.
  void set(bool on);
  // 1 when the process is trusted for accessibility, which the tap needs.
  bool available() const;

  // What the lock holds now, asked of the system at every call (any thread,
  // no wait): the values of vt_input_lock_state. One log line tells each
  // change between holding everything and pointer only.
  enum State : int32_t { Off = 0, Holding = 1, PointerOnly = 2, NotHolding = -1 };
  State state();

  // Mouse down, up, moved and dragged of every button, key down and up,
  // flags changed and scroll wheel.
  static constexpr os::events::EventMask mask = 0x0E401CFE;

  std::shared_ptr<os::events::EventTap> tap;
  std::shared_ptr<os::RunLoopSource> source;

private:
  // Removes the tap and its source, keeping the lock asked on. Main thread.
  void removeTap();
  std::atomic<bool> wanted_{false};  // asked on
  std::atomic<bool> holding_{false}; // a tap is installed
  std::atomic<int32_t> lastHeld_{Holding}; // Holding or PointerOnly, as last told

  static std::shared_ptr<os::events::Event> callback(os::events::EventType type,
                                                     const std::shared_ptr<os::events::Event> &event, void *);
};

} // namespace vt
