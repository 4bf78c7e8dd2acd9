// The control API: configuration, faults and the desktop's state.
#include "vtos.h"

#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "app/onmain.h"
#include "app/systemlog.h"
#include "capture/content.h"
#include "capture/stream.h"
#include "config/configuration.h"
#include "config/faults.h"
#include "control/context.h"
#include "control/control.h"
#include "events/cursor.h"
#include "os/application.h"
#include "windowserver/delivery.h"
#include "windowserver/windowserver.h"

namespace headless::control {

char *copyOut(const std::string &text) { return strdup(text.c_str()); }

void settle() {
  onMain([] { WindowServer::shared().commit(); });
}

} // namespace headless::control

extern "C" {

int32_t vtos_configure(const char *json) {
  if (!json) return -1;
  return headless::Configuration::shared().configure(json) ? 0 : -1;
}

void vtos_free(char *text) { std::free(text); }

int32_t vtos_fault(const char *name, int32_t on, double seconds) {
  if (!name) return -1;
  return headless::Faults::shared().set(name, on != 0, seconds) ? 0 : -1;
}

char *vtos_state_json(void) {
  nlohmann::json state;
  auto app = os::Application::existing();
  state["activationPolicy"] = app ? static_cast<int32_t>(app->activationPolicy()) : -1;
  state["active"] = app && app->isActive();
  state["running"] = app && app->isRunning();
  state["contentRequests"] = headless::contentRequests();
  state["log"] = headless::SystemLog::shared().lines();
  state["streams"] = headless::runningStreams();
  auto key = headless::WindowServer::shared().keyWindowNumber();
  state["keyWindow"] = key ? nlohmann::json(key) : nlohmann::json();
  auto cursor = headless::Cursor::shared().position();
  state["cursor"] = {cursor.x, cursor.y};
  state["delivered"] = headless::Delivery::shared().delivered();
  state.update(headless::control::contextState());
  return headless::control::copyOut(state.dump());
}

} // extern "C"
