// Cooperative activation: with the configuration's "activation" "refused",
// the application's requests to become active are declined; the person's
// click on one of its windows still activates it.
#pragma once

#include <cstdint>

namespace headless {

// True while activation is refused and the application is not active.
bool activationWithheld();
// The person clicked one of the application's windows: it becomes active.
void activateByClick();
// Activation requests the application made so far.
int64_t activationRequests();

} // namespace headless
