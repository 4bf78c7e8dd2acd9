// One consent request: a dialog on the main thread that asks the local user
// whether a technician may connect, with a deadline of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "os/dispatch.h"
#include "os/runloop.h"
#include "os/window.h"

namespace vt {

class ConsentController : public std::enable_shared_from_this<ConsentController> {
public:
  static constexpr int32_t pending = 0, allowed = 2, refused = 3, unanswered = 4;

  // Asks on the calling thread, which must not be the main thread: posts the
  // dialog and waits up to `seconds` + 2 s for its outcome; 3 when the wait
  // runs out. On the main thread the dialog could never come up while the
  // call waits, so it gives 3 at once.
  static int32_t ask(const std::string &name, int32_t seconds);

  // Main thread: builds the dialog and starts its deadline timer.
  void build(const std::string &name, int32_t seconds);
  void allow() { finish(allowed); }
  void deny() { finish(refused); }
  // Main thread: the first outcome wins; it closes the dialog and signals
  // `sema` once. Later calls change nothing.
  void finish(int32_t result);

  // Written once on the main thread before `sema` is signalled; read by the
  // asking thread only after its wait succeeded.
  int32_t outcome = pending;
  os::dispatch::Semaphore sema{0};
  // Main thread only.
  std::shared_ptr<os::Window> window;
  std::shared_ptr<os::Timer> timer;
};

} // namespace vt
