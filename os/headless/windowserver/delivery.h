// Delivery of window-server events on the main thread: mouse events to the
// topmost window under the pointer that does not ignore them and, inside it,
// to the control under the pointer (or the close button, or the background
// that moves the window); key events to the key window, whose buttons take
// their key equivalents. The last events delivered are kept for tests.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/recent.h"
#include "os/application.h"
#include "os/view.h"
#include "os/window.h"

namespace headless {

class Delivery {
public:
  static Delivery &shared();

  void deliver(const os::Event &event); // main thread
  Recent<nlohmann::json>::View delivered() const; // any thread
  Recent<nlohmann::json>::View deliveredAfter(int64_t seen, size_t most) const; // any thread

private:
  std::shared_ptr<os::Window> windowAt(os::gfx::Point global) const;
  void mouseDown(const os::Event &event, nlohmann::json &entry);
  void mouseDragged(const os::Event &event);
  void mouseUp(const os::Event &event, nlohmann::json &entry);
  void key(const os::Event &event, nlohmann::json &entry);
  void log(nlohmann::json entry);

  enum class Tracking { None, View, CloseButton, Move };
  Tracking tracking_ = Tracking::None;
  std::weak_ptr<os::Window> trackedWindow_;
  std::weak_ptr<os::View> trackedView_;
  os::gfx::Point dragStart_;  // global
  os::gfx::Point frameStart_; // window coordinates

  mutable std::mutex logMutex_;
  Recent<nlohmann::json> delivered_;
};

} // namespace headless
