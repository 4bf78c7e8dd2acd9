// The permission exports: each call asks the platform again.
#include "VtNative.h"
#include "frame/Export.h"
#include "os/access.h"

extern "C" {

int32_t vt_screen_recording_ok(void) noexcept {
  // Preflight only reads the current grant and shows no dialog.
  return vt::absorb(0, [] { return os::access::preflightScreenCaptureAccess() ? 1 : 0; });
}

int32_t vt_screen_recording_request(void) noexcept {
  return vt::absorb(0, [] { return os::access::requestScreenCaptureAccess() == os::access::CaptureGrant::Granted ? 1 : 0; });
}

int32_t vt_accessibility_ok(void) noexcept {
  return vt::absorb(0, [] { return os::access::isProcessTrusted() ? 1 : 0; });
}

void vt_accessibility_prompt(void) noexcept {
  // The returned trust state is dropped; vt_accessibility_ok reads it afterwards.
  vt::absorb([] { os::access::isProcessTrustedWithOptions({.prompt = true}); });
}

} // extern "C"
