// The capture framework's shareable-content request.
#include <atomic>
#include <memory>

#include "capture/content.h"
#include "capture/handles.h"
#include "composition/compositor.h"
#include "config/configuration.h"
#include "config/faults.h"
#include "os/capture.h"
#include "os/dispatch.h"

namespace os::capture {

// For the error that declined makes, this begins: Error Domain=com.vtos.capture Code=-3801,
// followed by the message in double quotes.
std::string Error::description() const {
  return "Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" + message + "\"";
}

namespace {

// One serial queue for all requests, so handlers run one after another and a slow one holds up the
// answers behind it.
std::shared_ptr<dispatch::Queue> contentQueue() {
  static auto *queue = new std::shared_ptr<dispatch::Queue>(dispatch::Queue::serial("com.vtos.capture.content"));
  return *queue;
}

constexpr os::displays::DisplayID kDetachedDisplay = 4294967295u;

std::shared_ptr<Error> declined() {
  return std::make_shared<Error>(Error{"com.vtos.capture", -3801,
                                       "The user declined TCCs for application, window, display capture"});
}

} // namespace

// Answers later on contentQueue, with either content or an error and the other one null. The
// faults are read at the call but the configuration and the window list only when the answer is
// made, so a screen changed during the delay shows up in it.
void ShareableContent::getExcludingDesktopWindows(bool, bool onScreenWindowsOnly, Handler handler) {
  auto &faults = headless::Faults::shared();
  headless::countContentRequest();
  // The request is already counted but its handler is never called, so the count of requests stays
  // ahead of the count of answers.
  if (faults.get("content.silent").on) return;
  double delay = 0;
  if (auto late = faults.get("content.late"); late.on) delay = late.seconds;
  bool fail = faults.get("content.fail").on;
  bool empty = faults.get("content.empty").on;
  bool detached = faults.get("content.detached").on;
  contentQueue()->asyncAfter(delay, [handler = std::move(handler), fail, empty, detached, onScreenWindowsOnly] {
    auto config = headless::Configuration::shared().config();
    // The fault and a configuration without screen recording give the same error, so the caller
    // cannot tell them apart.
    if (fail || !config.screenRecording) {
      handler(nullptr, declined());
      headless::countContentAnswer();
      return;
    }
    // The empty fault leaves out the displays only, and it wins over the detached one; windows are
    // listed either way.
    std::vector<std::shared_ptr<Display>> list;
    if (!empty)
      for (const auto &s : config.screens)
        list.push_back(headless::makeDisplay(s.displayID, s.bounds, static_cast<int64_t>(s.bounds.width()),
                                             static_cast<int64_t>(s.bounds.height())));
    // A display unplugged since it was listed: the display services no
    // longer know its id, so its bounds and sizes read as empty.
    if (!empty && detached) list.push_back(headless::makeDisplay(kDetachedDisplay, os::gfx::Rect{}, 0, 0));
    std::vector<std::shared_ptr<Window>> windows;
    for (const auto &w : headless::Compositor::shared().windowList())
      if (w.onScreen || !onScreenWindowsOnly)
        windows.push_back(headless::makeWindow(w.number, w.frame, w.title, w.onScreen));
    handler(headless::makeShareableContent(std::move(list), std::move(windows)), nullptr);
    headless::countContentAnswer();
  });
}

} // namespace os::capture

namespace headless {

namespace {
// Atomic because requests are counted on the calling thread and answers on the content queue.
std::atomic<int64_t> requests{0}, answers{0};
}

void countContentRequest() { ++requests; }
int64_t contentRequests() { return requests.load(); }
void countContentAnswer() { ++answers; }
int64_t contentAnswers() { return answers.load(); }

} // namespace headless
