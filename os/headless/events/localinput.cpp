#include "events/localinput.h"

#include <mutex>

#include "app/mainloop.h"
#include "events/cursor.h"
#include "os/dispatch.h"

namespace headless {

void enterLocalInput(const std::vector<std::shared_ptr<os::Event>> &events) {
  if (events.empty()) return;
  auto delivered = std::make_shared<os::dispatch::Semaphore>(0);
  for (size_t i = 0; i + 1 < events.size(); ++i) MainLoop::shared().postEvent(events[i], false);
  MainLoop::shared().postEvent(events.back(), false, [delivered] { delivered->signal(); });
  if (!os::dispatch::isMainThread()) delivered->wait(5.0);
}

} // namespace headless

namespace headless {

namespace {

std::shared_ptr<os::Event> mouseEvent(os::EventType type, os::gfx::Point at, int32_t button) {
  auto event = std::make_shared<os::Event>();
  event->type = type;
  event->location = at;
  event->button = button;
  event->clickCount = 1;
  return event;
}

// The mouse buttons the local user holds.
struct LocalButtons {
  std::mutex mutex;
  bool held[3] = {false, false, false};
};

LocalButtons &localButtons() {
  static auto *buttons = new LocalButtons;
  return *buttons;
}

} // namespace

void localMouse(os::gfx::Point at, int32_t button, bool down) {
  using os::EventType;
  auto &mouse = localButtons();
  std::vector<std::shared_ptr<os::Event>> events;
  {
    std::lock_guard lock(mouse.mutex);
    if (Cursor::shared().position() != at) {
      EventType moved = mouse.held[0]   ? EventType::LeftMouseDragged
                        : mouse.held[1] ? EventType::RightMouseDragged
                        : mouse.held[2] ? EventType::OtherMouseDragged
                                        : EventType::MouseMoved;
      events.push_back(mouseEvent(moved, at, mouse.held[1] ? 1 : mouse.held[2] ? 2 : 0));
    }
    if (button >= 0 && button <= 2) {
      static const EventType downs[] = {EventType::LeftMouseDown, EventType::RightMouseDown, EventType::OtherMouseDown};
      static const EventType ups[] = {EventType::LeftMouseUp, EventType::RightMouseUp, EventType::OtherMouseUp};
      mouse.held[button] = down;
      events.push_back(mouseEvent(down ? downs[button] : ups[button], at, button));
    }
  }
  enterLocalInput(events);
}

void localKey(int32_t keyCode, bool down, uint64_t flags) {
  auto event = std::make_shared<os::Event>();
  event->type = down ? os::EventType::KeyDown : os::EventType::KeyUp;
  event->keyCode = keyCode;
  event->modifierFlags = flags;
  event->location = Cursor::shared().position();
  enterLocalInput({event});
}

} // namespace headless
