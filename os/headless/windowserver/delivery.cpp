/*
 * Routes each event to a window, view or button and records what became of it as a JSON entry. A
 * left press decides what is tracked: a control, the close button or a window move. Later drags
 * and the release follow that choice, wherever the pointer has gone. The window and view are held
 * weakly, so either may vanish in between. Routing state belongs to the main thread; the log has a
 * mutex because other threads read it.
 */
#include "windowserver/delivery.h"

#include "app/activation.h"

#include "events/cursor.h"
#include "events/eventserver.h"
#include "os/controls.h"
#include "windowserver/chrome.h"
#include "windowserver/windowserver.h"

namespace headless {

using os::EventType;

namespace {

const char *typeName(EventType type) {
  switch (type) {
  case EventType::LeftMouseDown: return "leftMouseDown";
  case EventType::LeftMouseUp: return "leftMouseUp";
  case EventType::RightMouseDown: return "rightMouseDown";
  case EventType::RightMouseUp: return "rightMouseUp";
  case EventType::MouseMoved: return "mouseMoved";
  case EventType::LeftMouseDragged: return "leftMouseDragged";
  case EventType::RightMouseDragged: return "rightMouseDragged";
  case EventType::KeyDown: return "keyDown";
  case EventType::KeyUp: return "keyUp";
  case EventType::FlagsChanged: return "flagsChanged";
  case EventType::ScrollWheel: return "scrollWheel";
  case EventType::OtherMouseDown: return "otherMouseDown";
  case EventType::OtherMouseUp: return "otherMouseUp";
  case EventType::OtherMouseDragged: return "otherMouseDragged";
  case EventType::ApplicationDefined: return "applicationDefined";
  }
  return "unknown";
}

// Works by exclusion: an event type added later counts as a mouse event, with a location and a
// click count, unless it is listed here.
bool isMouse(EventType t) {
  return t != EventType::KeyDown && t != EventType::KeyUp && t != EventType::FlagsChanged &&
         t != EventType::ApplicationDefined;
}

bool hasButton(EventType t) { return t != EventType::MouseMoved && t != EventType::ScrollWheel; }

bool isMotion(EventType t) {
  return t == EventType::MouseMoved || t == EventType::LeftMouseDragged || t == EventType::RightMouseDragged ||
         t == EventType::OtherMouseDragged;
}

bool isDown(EventType t) {
  return t == EventType::LeftMouseDown || t == EventType::RightMouseDown || t == EventType::OtherMouseDown;
}

// The control that takes a click on `view`: the view or its nearest enclosing control.
os::Control *controlFor(os::View *view) {
  // The nearest control decides. If it is disabled the search ends with null, so an enabled
  // control further out does not receive the click.
  for (; view; view = view->superview())
    if (auto *control = dynamic_cast<os::Control *>(view)) return control->isEnabled() ? control : nullptr;
  return nullptr;
}

} // namespace

// Allocated once and never deleted, so no destructor runs at exit while other threads may still
// read the log.
Delivery &Delivery::shared() {
  static Delivery *delivery = new Delivery;
  return *delivery;
}

std::shared_ptr<os::Window> Delivery::windowAt(os::gfx::Point global) const {
  // The first match wins, so the order front to back matters. Windows that ignore the mouse are
  // passed over and let the event through to those behind.
  for (const auto &window : WindowServer::shared().windowsFrontToBack()) {
    if (window->ignoresMouseEvents()) continue;
    auto p = window->convertPointFromDisplay(global);
    if (os::gfx::Rect{{0, 0}, window->frame().size}.contains(p)) return window;
  }
  return nullptr;
}

void Delivery::deliver(const os::Event &posted) {
  // Tells the event server, also when delivery fails, so that nobody waits for it.
  struct Handled {
    int64_t number;
    // Runs on every way out, including an exception, and after the entry is logged: whoever waits
    // for the event then finds it in the log. Numbers of zero or less are not reported.
    ~Handled() {
      if (number > 0) EventServer::shared().delivered(number);
    }
  } handled{posted.eventNumber};
  os::Event event = posted;
  // A scroll acts at the pointer, wherever the events before it left it.
  if (event.type == EventType::ScrollWheel) event.location = Cursor::shared().position();
  nlohmann::json entry{
      {"type", typeName(event.type)}, {"userData", event.userData}, {"sourceStateID", event.sourceStateID}};
  if (isMouse(event.type)) {
    // How far a move or drag took the pointer: none for a press's or a
    // release's own motion to where the pointer already is.
    auto from = Cursor::shared().position();
    // Must come before the cursor moves, or the delta would always be zero. From (10, 10) to (14,
    // 7) it is (4, -3).
    if (isMotion(event.type)) entry["delta"] = {event.location.x - from.x, event.location.y - from.y};
    Cursor::shared().move(event.location);
    entry["location"] = {event.location.x, event.location.y};
    entry["clickState"] = event.clickCount;
    // Buttons numbered as the control API takes them: 1 left, 2 right, 3 middle.
    if (hasButton(event.type)) entry["button"] = event.button + 1;
    if (event.type == EventType::ScrollWheel) {
      entry["unit"] = event.hasPreciseScrollingDeltas ? "pixel" : "line";
      // The cast drops any fraction, so the log holds whole pixels or lines.
      entry[event.hasPreciseScrollingDeltas ? "pixels" : "lines"] = static_cast<int64_t>(event.scrollDelta);
    }
    switch (event.type) {
    case EventType::LeftMouseDown: mouseDown(event, entry); break;
    case EventType::LeftMouseDragged: mouseDragged(event); break;
    case EventType::LeftMouseUp: mouseUp(event, entry); break;
    // These events reach no view; they are logged with the window under the pointer. A right or
    // middle press on another application's window is also counted, as mouseDown does for the left
    // button.
    default:
      if (auto window = windowAt(event.location)) {
        entry["window"] = window->windowNumber();
        if (isDown(event.type) && WindowServer::shared().isOther(*window)) WindowServer::shared().countClick(*window);
      }
      break;
    }
    // The handlers leave the window out when they find none, and mouseDragged has no entry to
    // write to. A drag is logged against the window it began in, even when the pointer has left
    // it; null stands for no window.
    if (!entry.contains("window")) {
      auto window = event.type == EventType::LeftMouseDragged ? trackedWindow_.lock() : windowAt(event.location);
      entry["window"] = window ? nlohmann::json(window->windowNumber()) : nlohmann::json();
    }
  } else if (event.type == EventType::KeyDown || event.type == EventType::KeyUp ||
             event.type == EventType::FlagsChanged) {
    key(event, entry);
  }
  log(std::move(entry));
}

void Delivery::mouseDown(const os::Event &event, nlohmann::json &entry) {
  // Cleared first, so after an early return below the drags and the release that follow act on
  // nothing.
  tracking_ = Tracking::None;
  auto window = windowAt(event.location);
  if (!window) return;
  entry["window"] = window->windowNumber();
  auto &server = WindowServer::shared();
  if (server.isOther(*window)) {
    server.countClick(*window);
    entry["target"] = "otherApplication";
    return;
  }
  activateByClick(); // as on the platform, a click on its window activates the application
  if (window->canBecomeKeyWindow() && !window->isKeyWindow()) window->makeKeyAndOrderFront();
  trackedWindow_ = window;
  auto p = window->convertPointFromDisplay(event.location);
  // Tested before the content view, since the chrome is drawn over it and a view may lie beneath
  // the button.
  if (chrome::closeButtonRect(*window).contains(p)) {
    tracking_ = Tracking::CloseButton;
    entry["target"] = "closeButton";
    return;
  }
  os::View *hit = window->contentView() ? window->contentView()->hitTest(p) : nullptr;
  if (auto *control = controlFor(hit)) {
    // Tracking is set before the control's handler runs. It follows the control, not the view hit,
    // which may be a subview of it.
    tracking_ = Tracking::View;
    trackedView_ = control->weak_from_this();
    entry["target"] = control->className();
    control->mouseDown(event);
    return;
  }
  // Reached when no enabled control takes the press. Outside the title bar, the window moves only
  // if its background is movable; otherwise nothing is tracked.
  entry["target"] = hit ? nlohmann::json(hit->className()) : nlohmann::json("titleBar");
  if (chrome::titleBarRect(*window).contains(p) || window->isMovableByWindowBackground()) {
    tracking_ = Tracking::Move;
    dragStart_ = event.location;
    frameStart_ = window->frame().origin;
  }
}

void Delivery::mouseDragged(const os::Event &event) {
  auto window = trackedWindow_.lock();
  if (!window) return;
  if (tracking_ == Tracking::View) {
    if (auto view = trackedView_.lock()) view->mouseDragged(event);
  } else if (tracking_ == Tracking::Move) {
    // Global y grows down, window y up.
    window->setFrameOrigin({frameStart_.x + event.location.x - dragStart_.x,
                            frameStart_.y - (event.location.y - dragStart_.y)});
  }
}

void Delivery::mouseUp(const os::Event &event, nlohmann::json &entry) {
  // The state is taken and cleared before any handler runs, so the press is over whatever the
  // handler does. The local pointer keeps the window alive through performClose.
  auto tracking = tracking_;
  tracking_ = Tracking::None;
  auto window = trackedWindow_.lock();
  trackedWindow_.reset();
  if (tracking == Tracking::None || !window) {
    if (auto under = windowAt(event.location)) entry["window"] = under->windowNumber();
    return;
  }
  entry["window"] = window->windowNumber();
  if (tracking == Tracking::View) {
    if (auto view = trackedView_.lock()) {
      entry["target"] = view->className();
      view->mouseUp(event);
    }
    trackedView_.reset();
  } else if (tracking == Tracking::CloseButton) {
    entry["target"] = "closeButton";
    // Releasing outside the button cancels the close.
    if (chrome::closeButtonRect(*window).contains(window->convertPointFromDisplay(event.location)))
      window->performClose();
  }
}

void Delivery::key(const os::Event &event, nlohmann::json &entry) {
  entry["keyCode"] = event.keyCode;
  entry["flags"] = event.modifierFlags;
  if (event.type != EventType::FlagsChanged) entry["keyDown"] = event.type == EventType::KeyDown;
  // Keys are still logged here, but reach none of our windows.
  if (activationWithheld()) {
    entry["window"] = nullptr;
    entry["target"] = "otherApplication"; // the active application has the keyboard
    return;
  }
  auto window = os::Window::keyWindow();
  entry["window"] = window ? nlohmann::json(window->windowNumber()) : nlohmann::json();
  // Key releases and modifier changes stop here, logged but not acted on. A key press gets a
  // target only if some view takes it as its equivalent.
  if (!window || event.type != EventType::KeyDown || !window->contentView()) return;
  if (window->contentView()->performKeyEquivalent(event)) entry["target"] = "keyEquivalent";
}

void Delivery::log(nlohmann::json entry) {
  std::lock_guard lock(logMutex_);
  delivered_.add(std::move(entry));
}

Recent<nlohmann::json>::View Delivery::delivered() const {
  std::lock_guard lock(logMutex_);
  return delivered_.view();
}

Recent<nlohmann::json>::View Delivery::deliveredAfter(int64_t seen, size_t most) const {
  std::lock_guard lock(logMutex_);
  return delivered_.after(seen, most);
}

} // namespace headless
