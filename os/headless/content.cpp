// The capture framework's shareable-content request.
#include <memory>

#include "desktop.h"
#include "os/capture.h"
#include "os/dispatch.h"

namespace os::capture {

std::string Error::description() const {
  return "Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" + message + "\"";
}

namespace {

// A single serial queue for all requests, so their handlers never run at the same time.
std::shared_ptr<dispatch::Queue> contentQueue() {
  static auto *queue = new std::shared_ptr<dispatch::Queue>(dispatch::Queue::serial("com.vtos.capture.content"));
  return *queue;
}

std::shared_ptr<Error> declined() {
  return std::make_shared<Error>(Error{"com.vtos.capture", -3801,
                                       "The user declined TCCs for application, window, display capture"});
}

} // namespace

// The faults are read when the request is made, but the configuration only when the answer is due:
// a permission withdrawn during a delay still turns the answer into an error.
void ShareableContent::getExcludingDesktopWindows(bool, bool, Handler handler) {
  auto &desktop = headless::Desktop::shared();
  desktop.countContentRequest();
  // The request has been counted by now, but its handler is never called.
  if (desktop.fault("content.silent").on) return;
  double delay = 0;
  if (auto late = desktop.fault("content.late"); late.on) delay = late.seconds;
  bool fail = desktop.fault("content.fail").on;
  bool empty = desktop.fault("content.empty").on;
  contentQueue()->asyncAfter(delay, [handler = std::move(handler), fail, empty] {
    auto config = headless::Desktop::shared().config();
    if (fail || !config.screenRecording) {
      handler(nullptr, declined());
      return;
    }
    std::vector<std::shared_ptr<Display>> list;
    // An empty answer is still a success: the handler gets content without displays and no error.
    // Sizes are in points, so a 1440 x 900 screen at scale 2 is listed as 1440 x 900.
    if (!empty)
      for (const auto &s : config.screens)
        list.push_back(std::make_shared<Display>(s.displayID, s.bounds, static_cast<int64_t>(s.bounds.width()),
                                                 static_cast<int64_t>(s.bounds.height())));
    handler(std::make_shared<ShareableContent>(std::move(list)), nullptr);
  });
}

} // namespace os::capture
