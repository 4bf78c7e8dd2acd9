/*
 * Turns a switched-on fault into SIGKILL, which no handler can catch.
 */
#include "config/crashpoint.h"

#include <signal.h>
#include <unistd.h>

#include "config/faults.h"

namespace headless {

void crashPoint(FaultName name) {
  if (Faults::shared().get(name).on) ::kill(::getpid(), SIGKILL);
}

} // namespace headless
