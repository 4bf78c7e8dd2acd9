// The local input lock: an active event tap at the session level that drops
// every keyboard, mouse-button, pointer-motion and scroll event that does not
// carry the injector's tag. Its fields are used on the main thread only.
#pragma once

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

  // Mouse down, up, moved and dragged of every button, key down and up,
  // flags changed and scroll wheel.
  static constexpr os::events::EventMask mask = 0x0E401CFE;

  std::shared_ptr<os::events::EventTap> tap;
  std::shared_ptr<os::RunLoopSource> source;

private:
  static std::shared_ptr<os::events::Event> callback(os::events::EventType type,
                                                     const std::shared_ptr<os::events::Event> &event, void *);
};

} // namespace vt
