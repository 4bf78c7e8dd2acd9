// The injector and input-lock exports.
#include <cmath>

#include "VtNative.h"
#include "frame/Export.h"
#include "frame/Post.h"
#include "input/InputLock.h"
#include "input/Injector.h"

extern "C" {

void vt_input_mouse(double x, double y, int32_t button, int32_t down, int32_t wheel) noexcept {
  // NaN and infinity stop here, before mouse stores them as the position that reset reuses.
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  vt::absorb([&] { vt::Injector::shared().mouse(x, y, button, down != 0, wheel); });
}

void vt_input_key(int32_t keyCode, int32_t down, uint64_t flags) noexcept {
  // Without this check the cast to 16 bits would turn 65536 into 0 and send a different key.
  if (keyCode < 0 || keyCode > 65535) return;
  vt::absorb([&] { vt::Injector::shared().key(static_cast<uint16_t>(keyCode), down != 0, flags); });
}

void vt_input_reset(void) noexcept {
  vt::absorb([] { vt::Injector::shared().reset(); });
}

void vt_input_lock(int32_t on) noexcept {
  // Returns before the tap changes: set runs later on the main queue, where the lock's fields
  // belong.
  vt::absorb([on] { vt::postFlag(vt::InputLock::shared(), on); });
}

int32_t vt_input_lock_available(void) noexcept {
  return vt::absorb(0, [] { return vt::InputLock::shared().available() ? 1 : 0; });
}

int32_t vt_input_lock_state(void) noexcept {
  return vt::absorb(0, [] { return static_cast<int32_t>(vt::InputLock::shared().state()); });
}

int32_t vt_input_inject_ok(void) noexcept {
  return vt::absorb(0, [] { return vt::Injector::shared().injectAllowed() ? 1 : 0; });
}

} // extern "C"
