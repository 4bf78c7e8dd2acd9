// The control API: configuration, faults and the desktop's state.
#include "vtos.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "app/activation.h"
#include "app/mainloop.h"
#include "app/onmain.h"
#include "app/systemlog.h"
#include "app/violations.h"
#include "capture/content.h"
#include "capture/stream.h"
#include "config/configuration.h"
#include "config/faults.h"
#include "control/context.h"
#include "control/control.h"
#include "events/cursor.h"
#include "os/application.h"
#include "os/events.h"
#include "session/permissions.h"
#include "windowserver/delivery.h"
#include "windowserver/space.h"
#include "windowserver/windowserver.h"

namespace headless::control {

// strdup allocates with malloc, which is why vtos_free releases with free. The copy ends at the
// first NUL byte; JSON text has none, as dump escapes them.
char *copyOut(const std::string &text) { return strdup(text.c_str()); }

// Whether the main thread was reached is not reported: callers such as the pixel functions then
// carry on with what was last committed.
void settle() {
  onMain([] { WindowServer::shared().commit(); });
}

namespace {

// The process's threads, as /proc lists them; -1 when it cannot be read.
int64_t threadCount() {
  // The error_code overloads make an unreadable directory a value and not an exception. An error
  // partway also gives -1, dropping the partial count.
  std::error_code error;
  int64_t n = 0;
  for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end; it.increment(error))
    ++n;
  return error ? -1 : n;
}

// The screens as the control API indexes them: main screen first.
nlohmann::json screensJson() {
  auto list = nlohmann::json::array();
  // One copy of the space serves the whole loop. The index written is a position in the same list
  // that vtos_write_png and vtos_read_pixels look their screen number up in.
  auto space = DisplaySpace::current();
  for (size_t i = 0; i < space.screens().size(); ++i) {
    const auto &s = space.screens()[i];
    list.push_back({{"index", i},
                    {"displayID", s.displayID},
                    {"uuid", s.uuidText()},
                    {"bounds", {s.bounds.minX(), s.bounds.minY(), s.bounds.width(), s.bounds.height()}},
                    {"scale", s.scale}});
  }
  return list;
}

} // namespace

} // namespace headless::control

using headless::control::guarded;

extern "C" {

int32_t vtos_configure(const char *json) {
  return guarded(-1, [&] { return headless::Configuration::shared().configure(json) ? 0 : -1; });
}

void vtos_free(char *text) { std::free(text); }

// Null is turned away before a string is made of it, and set() refuses unknown names at run time,
// as FaultName does for the code's own names at compile time.
int32_t vtos_fault(const char *name, int32_t on, double seconds) {
  return guarded(-1, [&] {
    if (!name) return -1;
    if (!headless::Faults::shared().set(name, on != 0, seconds)) return -1;
    std::string fault = name;
    // These two faults also act on streams already running, once set() has accepted them and only
    // when switched on. A NaN or infinite delay counts as 0.
    if (on && (fault == "stream.stopByUser" || fault == "stream.stopBySystem"))
      headless::stopRunningStreamsLater(fault, std::isfinite(seconds) ? seconds : 0);
    return 0;
  });
}

// The parts are read one after another with no lock across them, so on a busy desktop two members
// may describe slightly different moments.
char *vtos_state_json(void) {
  return guarded<char *>(nullptr, [] {
    nlohmann::json state;
    auto app = os::Application::existing();
    // With no application, the policy reads -1, and active and running read false.
    state["activationPolicy"] = app ? static_cast<int32_t>(app->activationPolicy()) : -1;
    state["active"] = app && app->isActive();
    state["activationRequests"] = headless::activationRequests();
    state["running"] = app && app->isRunning();
    state["contentRequests"] = headless::contentRequests();
    state["contentAnswers"] = headless::contentAnswers();
    auto log = headless::SystemLog::shared().recent();
    state["log"] = std::move(log.entries);
    state["logTotal"] = log.total;
    state["screens"] = headless::control::screensJson();
    state["streams"] = headless::runningStreams();
    state["streamAnswers"] = headless::streamAnswers();
    state["threads"] = headless::control::threadCount();
    // A key window number of 0 is written as null.
    auto key = headless::WindowServer::shared().keyWindowNumber();
    state["keyWindow"] = key ? nlohmann::json(key) : nlohmann::json();
    auto cursor = headless::Cursor::shared().position();
    state["cursor"] = {cursor.x, cursor.y};
    auto delivered = headless::Delivery::shared().delivered();
    state["delivered"] = std::move(delivered.entries);
    state["deliveredTotal"] = delivered.total;
    state["prompts"] = headless::Prompts::shared().shown();
    state["promptsTotal"] = headless::Prompts::shared().total();
    state["droppedPosts"] = headless::droppedPosts();
    state["secureEventInput"] = os::events::isSecureEventInputEnabled();
    state["runLoopSources"] = headless::MainLoop::shared().sourceCount();
    state.update(headless::control::contextState());
    // The pairs hold pointers because the recorders are shared objects. The first one yields the
    // members "mainThreadViolations" and "mainThreadViolationCalls".
    for (auto [name, violations] : {std::pair{"mainThread", &headless::Violations::mainThread()},
                                    std::pair{"text", &headless::Violations::text()}}) {
      auto seen = violations->seen();
      state[std::string(name) + "Violations"] = seen.count;
      state[std::string(name) + "ViolationCalls"] = seen.last;
    }
    // dump throws on a string that is not valid UTF-8; guarded then makes the whole answer null.
    return headless::control::copyOut(state.dump());
  });
}

} // extern "C"
