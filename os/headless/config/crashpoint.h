// Faults that end the process at a named step, as a crash or power loss
// there would: tests restart the work in a new process and look at what
// was left behind.
#pragma once

#include "config/faults.h"

namespace headless {

// Kills the process with SIGKILL when the fault `name` is on.
void crashPoint(FaultName name);

} // namespace headless
