// The C control API (vtos.h).
#include "vtos.h"

#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "desktop.h"
#include "os/application.h"

// ---- Capture ----
#include "stream.h"
// ---- end capture ----

namespace {

char *copyOut(const std::string &text) { return strdup(text.c_str()); }

} // namespace

extern "C" {

int32_t vtos_configure(const char *json) {
  if (!json) return -1;
  return headless::Desktop::shared().configure(json) ? 0 : -1;
}

void vtos_free(char *text) { std::free(text); }

int32_t vtos_fault(const char *name, int32_t on, double seconds) {
  if (!name) return -1;
  return headless::Desktop::shared().setFault(name, on != 0, seconds) ? 0 : -1;
}

char *vtos_state_json(void) {
  auto &desktop = headless::Desktop::shared();
  nlohmann::json state;
  auto app = os::Application::existing();
  state["activationPolicy"] = app ? static_cast<int32_t>(app->activationPolicy()) : -1;
  state["active"] = app && app->isActive();
  state["running"] = app && app->isRunning();
  state["contentRequests"] = desktop.contentRequests();
  state["log"] = desktop.logLines();
  // ---- Capture ----
  state["streams"] = headless::runningStreams();
  // ---- end capture ----
  return copyOut(state.dump());
}

// ---- Capture ----

void vtos_cursor_move(double x, double y) { headless::Desktop::shared().setCursor({x, y}); }

// ---- end capture ----

} // extern "C"
