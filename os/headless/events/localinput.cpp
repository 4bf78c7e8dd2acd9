/*
 * Turns an action of the local user into events from one shared hardware source and posts them, in
 * order, to the event server. The set of held buttons, shared by the threads that call in, decides
 * whether a change of position becomes a plain move or a drag. It changes as the events are built,
 * before the taps have seen them.
 */
#include "events/localinput.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "events/cursor.h"
#include "events/eventserver.h"
#include "events/mousebuttons.h"

namespace headless {

using os::events::Event;
using os::events::EventType;
using os::events::MouseButton;

namespace {

// Hardware input comes from the HID system state.
const std::shared_ptr<os::events::EventSource> &hardware() {
  static auto *source = new std::shared_ptr<os::events::EventSource>(os::events::EventSource::create(1));
  return *source;
}

// The mouse buttons the local user holds.
struct LocalButtons {
  std::mutex mutex;
  std::set<MouseButton> held;
};

LocalButtons &localButtons() {
  static auto *buttons = new LocalButtons;
  return *buttons;
}

} // namespace

void enterLocalInput(const std::vector<std::shared_ptr<Event>> &events) {
  // post() gives 0 for an event the full queue did not take, so the maximum is the last number
  // accepted. If it stays 0 there is nothing to wait for.
  int64_t last = 0;
  for (const auto &event : events) last = std::max(last, EventServer::shared().post(event));
  // Delivery happens on the main thread, so waiting there would hold up the very events waited
  // for.
  if (last && !os::dispatch::isMainThread()) EventServer::shared().waitHandled(last, os::dispatch::after(5));
}

void localMouse(os::gfx::Point at, int32_t button, bool down) {
  auto &mouse = localButtons();
  std::vector<std::shared_ptr<Event>> events;
  {
    // Held while the events are chosen and the set changes, but released before posting, which may
    // wait for seconds.
    std::lock_guard lock(mouse.mutex);
    if (Cursor::shared().position() != at) {
      if (mouse.held.empty())
        events.push_back(Event::createMouseEvent(hardware(), EventType::MouseMoved, at, MouseButton::Left));
      else {
        // The set is ordered, so with several buttons held the lowest enum value names the drag.
        MouseButton b = *mouse.held.begin();
        events.push_back(Event::createMouseEvent(hardware(), mousebuttons::dragOf(b), at, b));
      }
    }
    // The move is already in the list, so a press at a new place gives two events: MouseMoved,
    // then the button's down event, both at `at`.
    if (button != 0) {
      MouseButton b = mousebuttons::fromCode(button);
      auto event = Event::createMouseEvent(hardware(), down ? mousebuttons::downOf(b) : mousebuttons::upOf(b), at, b);
      event->setIntegerValueField(os::events::Field::MouseEventClickState, 1);
      events.push_back(event);
      if (down)
        mouse.held.insert(b);
      else
        mouse.held.erase(b);
    }
  }
  enterLocalInput(events);
}

void localScroll(int32_t amount, bool pixels) {
  auto unit = pixels ? os::events::ScrollUnit::Pixel : os::events::ScrollUnit::Line;
  enterLocalInput({Event::createScrollWheelEvent(hardware(), unit, 1, amount)});
}

void localKey(uint16_t keyCode, bool down, uint64_t flags) {
  auto event = Event::createKeyboardEvent(hardware(), keyCode, down);
  event->setFlags(flags);
  enterLocalInput({event});
}

} // namespace headless
