// Covers every screen with a borderless window that the person at the
// machine sees and screen capture does not (capture leaves the windows out
// through its content filter): above every other window, letting mouse
// input through, on every desktop space. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "os/window.h"

namespace vt {

class BlankOverlay {
public:
  static BlankOverlay &shared();

  // true blanks the screens attached now (once: while blanked, nothing
  // changes); false takes the windows down.
  void set(bool on);

private:
  BlankOverlay() = default;
  std::vector<std::shared_ptr<os::Window>> windows;
};

} // namespace vt
