// Privacy permissions: accessibility trust and screen recording. Every call
// answers the desktop's state at that moment; only the prompting calls ask
// the person at the machine.
#pragma once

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
// Asks the user for the screen-recording permission; answers the current state.
bool requestScreenCaptureAccess();

} // namespace os::access

#pragma GCC visibility pop
