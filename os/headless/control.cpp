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

// Windows, composition and local input.
#include <mutex>
#include <optional>

#include "compositor.h"
#include "localinput.h"
#include "os/controls.h"
#include "os/window.h"
#include "windows/delivery.h"
#include "windows/windowserver.h"

namespace {

// strdup allocates with malloc, which matches the free() in vtos_free; the caller owns the text
// and must return it there.
char *copyOut(const std::string &text) { return strdup(text.c_str()); }
void addWindowState(nlohmann::json &state);

} // namespace

extern "C" {

// Returns 0 when the configuration was applied and -1 when it was null or refused, in which case
// nothing changed.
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
  // -1 stands for no application object, and the two flags after it are then false.
  state["activationPolicy"] = app ? static_cast<int32_t>(app->activationPolicy()) : -1;
  state["active"] = app && app->isActive();
  state["running"] = app && app->isRunning();
  state["contentRequests"] = desktop.contentRequests();
  state["log"] = desktop.logLines();
  // ---- Capture ----
  state["streams"] = headless::runningStreams();
  // ---- end capture ----
  addWindowState(state);
  return copyOut(state.dump());
}

// ---- Capture ----

void vtos_cursor_move(double x, double y) { headless::Desktop::shared().setCursor({x, y}); }

// ---- end capture ----

} // extern "C"

// ---- Windows, composition and local input ----------------------------------

namespace {

void addWindowState(nlohmann::json &state) {
  auto key = headless::WindowServer::shared().keyWindowNumber();
  // A key window number of 0 means that there is none and is written as null.
  state["keyWindow"] = key ? nlohmann::json(key) : nlohmann::json();
  auto cursor = headless::Desktop::shared().cursor();
  state["cursor"] = {cursor.x, cursor.y};
  state["delivered"] = headless::Delivery::shared().delivered();
}

// Brings what the windows show up to date, where the main thread can be reached.
void settle() {
  headless::onMain([] { headless::WindowServer::shared().commit(); });
}

std::shared_ptr<os::Event> mouseEvent(os::EventType type, os::gfx::Point at, int32_t button) {
  auto event = std::make_shared<os::Event>();
  event->type = type;
  event->location = at;
  event->button = button;
  event->clickCount = 1;
  return event;
}

// The mouse buttons the local user holds and where the pointer went last.
struct LocalMouse {
  std::mutex mutex;
  // Indexed by button number, 0 left, 1 right and 2 other, in the same order as the event tables
  // in vtos_mouse.
  bool held[3] = {false, false, false};
};

LocalMouse &localMouse() {
  static auto *mouse = new LocalMouse;
  return *mouse;
}

// The centre (global display space) of the frontmost shown button titled
// `title`, or of the segment labelled so.
std::optional<os::gfx::Point> findPressable(const std::string &title) {
  // Held in a std::function so that the lambda can call itself. A hidden view ends the search for
  // its whole subtree.
  std::function<std::optional<os::gfx::Point>(const os::View &)> search = [&](const os::View &view)
      -> std::optional<os::gfx::Point> {
    if (view.isHidden()) return std::nullopt;
    const auto &subviews = view.subviews();
    // Subviews are tried last to first and before the view itself, so a match deep in the tree
    // wins over its ancestors.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
      if (auto found = search(**it)) return found;
    // Stays empty unless something matches. A matching button or segment with an empty rectangle
    // therefore counts as not found, and the search goes on elsewhere.
    os::gfx::Rect where;
    if (auto *button = dynamic_cast<const os::Button *>(&view); button && button->title() == title) {
      where = view.bounds();
    } else if (auto *segmented = dynamic_cast<const os::SegmentedControl *>(&view)) {
      for (int64_t i = 0; i < segmented->segmentCount() && where.isEmpty(); ++i)
        if (segmented->labelForSegment(i) == title) where = segmented->rectForSegment(i);
    }
    if (where.isEmpty()) return std::nullopt;
    auto *window = view.window();
    return window->convertPointToDisplay(view.convertPointToWindow({where.midX(), where.midY()}));
  };
  for (const auto &window : headless::WindowServer::shared().windowsFrontToBack())
    if (window->contentView())
      if (auto found = search(*window->contentView())) return found;
  return std::nullopt;
}

// The view of the screen at that index, up to date.
std::shared_ptr<const headless::ScreenImage> screenImage(int32_t screen, int32_t view) {
  // Arguments that can never be valid are turned away before settle(), so they cost no trip to the
  // main thread. The upper limit of the screen index is checked only afterwards, against the
  // current display space.
  if (view < 0 || view > 1 || screen < 0) return nullptr;
  settle();
  auto space = headless::DisplaySpace::current();
  if (static_cast<size_t>(screen) >= space.screens().size()) return nullptr;
  return headless::Compositor::shared().image(space.screens()[static_cast<size_t>(screen)].displayID,
                                              static_cast<headless::ViewKind>(view));
}

} // namespace

extern "C" {

char *vtos_windows_json(void) {
  settle();
  return copyOut(headless::WindowServer::shared().windowsJson());
}

int32_t vtos_write_png(int32_t screen, int32_t view, const char *path) {
  auto image = screenImage(screen, view);
  if (!path || !image || image->width <= 0 || image->height <= 0) return -1;
  return os::gfx::writePNG(path, image->width, image->height, image->stride, image->pixels.data()) ? 0 : -1;
}

// Writes packed rows of width x 4 bytes: 2880 x 1800 pixels need 20736000 bytes. The size is
// stored before the buffer is checked, so a caller can pass null pixels to learn it, although that
// call returns -1.
int32_t vtos_read_pixels(int32_t screen, int32_t view, uint8_t *pixels, int64_t capacity, int32_t *width,
                         int32_t *height) {
  auto image = screenImage(screen, view);
  if (!image) return -1;
  if (width) *width = static_cast<int32_t>(image->width);
  if (height) *height = static_cast<int32_t>(image->height);
  int64_t row = image->width * 4;
  if (!pixels || capacity < row * image->height) return -1;
  // Copied row by row because the image's stride may be longer than a packed row.
  for (int64_t y = 0; y < image->height; ++y)
    std::memcpy(pixels + y * row, image->pixels.data() + y * image->stride, static_cast<size_t>(row));
  return 0;
}

// One call may make two events: a move when the pointer is elsewhere, then the button change. A
// button outside 0 to 2 only moves the pointer.
void vtos_mouse(double x, double y, int32_t button, int32_t down) {
  using os::EventType;
  os::gfx::Point at{x, y};
  auto &mouse = localMouse();
  std::vector<std::shared_ptr<os::Event>> events;
  {
    std::lock_guard lock(mouse.mutex);
    auto cursor = headless::Desktop::shared().cursor();
    if (cursor != at) {
      // Uses the buttons held before this call, with left ahead of right ahead of other. Releasing
      // the left button at a new place thus gives a left drag there and then the release, while
      // pressing it gives a plain move first.
      EventType moved = mouse.held[0]   ? EventType::LeftMouseDragged
                        : mouse.held[1] ? EventType::RightMouseDragged
                        : mouse.held[2] ? EventType::OtherMouseDragged
                                        : EventType::MouseMoved;
      events.push_back(mouseEvent(moved, at, mouse.held[1] ? 1 : mouse.held[2] ? 2 : 0));
    }
    if (button >= 0 && button <= 2) {
      static const EventType downs[] = {EventType::LeftMouseDown, EventType::RightMouseDown, EventType::OtherMouseDown};
      static const EventType ups[] = {EventType::LeftMouseUp, EventType::RightMouseUp, EventType::OtherMouseUp};
      mouse.held[button] = down != 0;
      events.push_back(mouseEvent(down ? downs[button] : ups[button], at, button));
    }
  }
  // Called after the lock is released, so handling the events may come back to vtos_mouse without
  // deadlock.
  headless::enterLocalInput(events);
}

// Both halves use the same point, so the release normally adds no drag in between.
void vtos_click(double x, double y) {
  vtos_mouse(x, y, 0, 1);
  vtos_mouse(x, y, 0, 0);
}

void vtos_key(int32_t keyCode, int32_t down, uint64_t flags) {
  auto event = std::make_shared<os::Event>();
  event->type = down ? os::EventType::KeyDown : os::EventType::KeyUp;
  event->keyCode = keyCode;
  event->modifierFlags = flags;
  // A key event carries the present cursor position, since the caller gives none.
  event->location = headless::Desktop::shared().cursor();
  headless::enterLocalInput({event});
}

int32_t vtos_press(const char *title) {
  if (!title) return -1;
  // The lambda shares ownership of the result, so its storage stays valid for as long as the
  // lambda exists, even after this function has returned.
  auto found = std::make_shared<std::optional<os::gfx::Point>>();
  // The result is read only if the lambda could be run on the main thread. Only the search happens
  // there; the click is made afterwards from the calling thread, as ordinary mouse input at the
  // point found.
  if (!headless::onMain([found, text = std::string(title)] { *found = findPressable(text); }) || !*found) return -1;
  vtos_click((*found)->x, (*found)->y);
  return 0;
}

int32_t vtos_place_window(double x, double y, double w, double h, int32_t level) {
  // Shared with the lambda for the same reason as in vtos_press; -1 is returned when the main
  // thread cannot be reached.
  auto id = std::make_shared<int64_t>(-1);
  if (!headless::onMain([id, x, y, w, h, level] {
        *id = headless::WindowServer::shared().placeOther({x, y, w, h}, level);
      }))
    return -1;
  return static_cast<int32_t>(*id);
}

int32_t vtos_window_clicks(int32_t id) {
  return static_cast<int32_t>(headless::WindowServer::shared().clicks(id));
}

} // extern "C"
