// Covers every screen with a borderless window that the person at the
// machine sees and screen capture does not (capture leaves the windows out
// through its content filter): above every other window, letting mouse
// input through, on every desktop space. Main thread only; the capture
// exclusion runs on the exclusion queue, and the covers come up after it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "os/window.h"

namespace vt {

class BlankOverlay {
public:
  static BlankOverlay &shared();

  // true blanks the screens attached now (once: while blanked, nothing
  // changes): it makes the covers and returns; they come up once capture
  // leaves them out. false takes the windows down at once and then clears
  // the exclusion. Neither waits.
  void set(bool on);

private:
  BlankOverlay() = default;
  std::vector<std::shared_ptr<os::Window>> windows; // made, shown or on their way
  uint64_t generation = 0;                          // advanced by every change of `windows`
};

} // namespace vt
