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

  // true blanks the screens attached now (once: while blanked, a repeat
  // changes nothing) and keeps them covered as screens are attached,
  // detached, moved or resized: it makes the covers and returns; they come
  // up once capture leaves them out. false takes the windows down at once and then clears
  // the exclusion. Neither waits.
  void set(bool on);

private:
  BlankOverlay() = default;
  // Covers for the screens attached now; their numbers in `numbers`.
  std::vector<std::shared_ptr<os::Window>> makeCovers(std::vector<int64_t> &numbers);
  // While blanked, the screens changed: every screen attached now gets a
  // cover at its new frame and the old covers go, the capture exclusion
  // changed first as for a blank.
  void screensChanged();
  std::vector<std::shared_ptr<os::Window>> windows;  // made, shown or on their way
  std::vector<std::shared_ptr<os::Window>> retiring; // shown until the new covers come up
  uint64_t generation = 0;                           // advanced by every change of `windows`
  bool observing = false;
};

} // namespace vt
