// Privacy permissions: accessibility trust, screen recording and posting
// events, as the system's privacy database holds them at the moment of the
// call; only the prompting calls ask the person at the machine.
//
// Threads:    any thread.
// Failures:   none reported; an answer of false means not granted (or not
//             known). A permission granted in the system's settings may take
//             effect only once the process starts again.
// Ownership:  nothing is handed out; options are read during the call.
// Exceptions: none; nothing is thrown across these calls.
#pragma once

#include <cstdint>

#pragma GCC visibility push(default)

namespace os::access {

// True when the process is trusted for accessibility. Never prompts.
bool isProcessTrusted();

struct TrustOptions {
  bool prompt = false; // ask the user to grant trust when it is missing
};
// As isProcessTrusted; with `prompt`, the user is asked first.
bool isProcessTrustedWithOptions(const TrustOptions &options);

// True when the process may record the screen. Never prompts.
bool preflightScreenCaptureAccess();
// The screen-recording grant: one given while the process runs takes effect
// only once the process has been started again.
enum class CaptureGrant : int32_t { Denied = 0, Granted = 1, GrantedAfterRestart = 2 };
// Asks the user for the screen-recording permission; answers the grant.
CaptureGrant requestScreenCaptureAccess();

// True when the process may post events (without it posts are dropped).
// Never prompts.
bool preflightPostEventAccess();
// Asks the user for post-event access; answers the current state.
bool requestPostEventAccess();

} // namespace os::access

#pragma GCC visibility pop
