// The bounded event queue: moves coalesced once it is backed up, posters held
// while it is full, and local input that still arrives while it floods.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "events/eventqueue.h"
#include "native/input/delivered.h"
#include "os/dispatch.h"
#include "os/events.h"
#include "vtos.h"

namespace {

using namespace os::events;
using headless::EventQueue;

const auto kInjected = EventSource::create(0);
const auto kHardware = EventSource::create(1);

std::shared_ptr<Event> mouse(EventType type, double x, const std::shared_ptr<EventSource> &source = kInjected,
                             MouseButton button = MouseButton::Left) {
  auto event = Event::createMouseEvent(source, type, {x, 0}, button);
  if (type != EventType::MouseMoved && type != EventType::LeftMouseDragged && type != EventType::RightMouseDragged)
    event->setIntegerValueField(Field::MouseEventClickState, 1);
  return event;
}

std::shared_ptr<Event> key(uint16_t code) { return Event::createKeyboardEvent(kInjected, code, true); }

// What the queue holds, one "type@x" (or "key code") each, oldest first.
std::vector<std::string> drain(EventQueue &queue, size_t most = 1000) {
  std::vector<std::string> seen;
  for (const auto &posted : queue.take(most)) {
    const auto &e = *posted.event;
    seen.push_back(e.type() == EventType::KeyDown
                       ? "key " + std::to_string(e.integerValueField(Field::KeyboardEventKeycode))
                       : std::to_string(static_cast<uint32_t>(e.type())) + "@" + std::to_string(int(e.location().x)));
  }
  return seen;
}

TEST(EventQueue, CoalescesMovesOfOneKindOnceBackedUpKeepingEverythingElseInOrder) {
  EventQueue queue({100, 2, 1.0});
  auto moved = EventType::MouseMoved, drag = EventType::LeftMouseDragged;
  // Two events must wait before moves are merged.
  std::shared_ptr<Event> steps[] = {
      mouse(moved, 1),
      mouse(moved, 2), // fewer than two wait: not backed up yet
      mouse(moved, 3),
      mouse(moved, 4),
      key(7),
      mouse(moved, 5), // a key between: never merged across
      mouse(EventType::LeftMouseDown, 5),
      mouse(EventType::LeftMouseDown, 5), // clicks are never merged
      mouse(drag, 6),
      mouse(drag, 7),
      mouse(EventType::RightMouseDragged, 8, kInjected, MouseButton::Right), // another button
      mouse(EventType::RightMouseDragged, 9, kHardware, MouseButton::Right), // another source
      mouse(moved, 10, kHardware),
      mouse(moved, 11, kHardware),
      mouse(EventType::LeftMouseUp, 11),
      mouse(moved, 12),
  };
  int64_t last = 0;
  for (const auto &event : steps) {
    int64_t number = queue.push(event, TapLocation::HID, true);
    EXPECT_GT(number, last) << "numbers grow with every post, merged or not";
    last = number;
  }
  auto tagged = mouse(moved, 13);
  tagged->setIntegerValueField(Field::EventSourceUserData, 42); // other user data
  queue.push(tagged, TapLocation::HID, true);
  auto atSession = mouse(moved, 14);
  atSession->setIntegerValueField(Field::EventSourceUserData, 42);
  queue.push(atSession, TapLocation::Session, true); // another level
  EXPECT_EQ(drain(queue), (std::vector<std::string>{"5@1", "5@4", "key 7", "5@5", "1@5", "1@5", "6@7", "7@8", "7@9",
                                                    "5@11", "2@11", "5@12", "5@13", "5@14"}))
      << "the latest position wins; clicks, keys and other kinds stay where they were";
  EXPECT_EQ(queue.lastNumber(), last + 2);
}

TEST(EventQueue, KeepsEveryMoveWhileFewEventsWait) {
  EventQueue queue({100, 64, 1.0});
  for (int x = 1; x <= 63; ++x) queue.push(mouse(EventType::MouseMoved, x), TapLocation::HID, true);
  EXPECT_EQ(drain(queue).size(), 63u);
}

TEST(EventQueue, AFullQueueHoldsThePosterUntilItsDeadlineAndThenDiscardsTheEvent) {
  EventQueue queue({2, 100, 0.3});
  ASSERT_GT(queue.push(key(1), TapLocation::HID, true), 0);
  ASSERT_GT(queue.push(key(2), TapLocation::HID, true), 0);
  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(queue.push(key(3), TapLocation::HID, true), 0) << "no room within the deadline";
  auto waited = std::chrono::steady_clock::now() - begin;
  EXPECT_GE(waited, std::chrono::milliseconds(300)) << "the poster waited for room";
  EXPECT_LT(waited, std::chrono::seconds(20));
  EXPECT_EQ(queue.push(key(4), TapLocation::HID, false), 0) << "a poster that may not wait: discarded at once";
  EXPECT_EQ(drain(queue), (std::vector<std::string>{"key 1", "key 2"}));
}

TEST(EventQueue, RoomGoesToTheWaitingPostersInTheOrderTheyCame) {
  EventQueue queue({2, 100, 30});
  queue.push(key(1), TapLocation::HID, true);
  queue.push(key(2), TapLocation::HID, true);
  std::thread first([&] { EXPECT_GT(queue.push(key(3), TapLocation::HID, true), 0); });
  ASSERT_TRUE(vt::test::waitUntil([&] { return queue.waitingPosters() == 1; }));
  std::mutex mutex;
  std::vector<std::string> seen = drain(queue, 1); // room for one, owed to the first poster
  std::thread taker([&] {
    for (;;) {
      auto more = drain(queue);
      std::lock_guard lock(mutex);
      seen.insert(seen.end(), more.begin(), more.end());
      if (seen.size() == 4) return;
    }
  });
  EXPECT_GT(queue.push(key(4), TapLocation::HID, true), 0) << "a later poster waits its turn";
  first.join();
  taker.join();
  EXPECT_EQ(seen, (std::vector<std::string>{"key 1", "key 2", "key 3", "key 4"}));
}

// A post answers whether its event entered the stream: a null event and a
// process without post-event access post nothing; on the main thread, with
// the loop not running, the queue fills and then every post is lost at once.
TEST(EventPost, AnswersWhetherTheEventEnteredTheStream) {
  EXPECT_EQ(post(TapLocation::HID, nullptr), PostResult::NoEvent);
  vt::test::configure(R"({"permissions": {"postEvents": false}})");
  EXPECT_EQ(post(TapLocation::HID, key(1)), PostResult::NoAccess);
  EXPECT_EQ(vt::test::stateJson()["droppedPosts"], 1);
  vt::test::configure(R"({"permissions": {"postEvents": true}})");
  int posted = 0;
  PostResult last = PostResult::Posted;
  for (int i = 0; i < 2000 && last == PostResult::Posted; ++i)
    if ((last = post(TapLocation::HID, key(2))) == PostResult::Posted) ++posted;
  EXPECT_EQ(last, PostResult::Lost);
  EXPECT_GE(posted, 256) << "lost before the queue was full";
}

// A thread that posts pointer moves and keys as fast as it can, as an
// unpaced host would, until told to stop.
class Flood {
public:
  Flood() {
    thread_ = std::thread([this] {
      auto source = EventSource::create(0);
      for (int i = 0; !stop_; ++i) {
        auto event = i % 8 ? Event::createMouseEvent(source, EventType::MouseMoved, {double(100 + i % 500), 800},
                                                     MouseButton::Left)
                           : Event::createKeyboardEvent(source, 4, i % 16 == 0);
        event->setIntegerValueField(Field::EventSourceUserData, 0x56544E4A);
        post(TapLocation::HID, event);
      }
    });
  }
  ~Flood() {
    stop_ = true;
    thread_.join();
  }

private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(EventQueue, LocalClicksArriveWhileAnotherThreadFloodsTheQueue) {
  vt::test::oneScreen();
  vt::test::runHost([] {
    int32_t window = vtos_place_window(100, 100, 200, 200, 0);
    ASSERT_GT(window, 0);
    {
      Flood flood;
      ASSERT_TRUE(vt::test::waitUntil([] { return vt::test::stateJson()["deliveredTotal"].get<int64_t>() > 2000; }))
          << "the flood does not reach the windows";
      for (int i = 1; i <= 10; ++i) {
        vtos_click(150, 150); // returns once delivered, or after 5 s per half
        EXPECT_EQ(vtos_window_clicks(window), i) << "click " << i << " did not arrive in time";
      }
    }
    EXPECT_EQ(vtos_wait_events(10), 0) << "the queue drains once the flood stops";
  });
}

} // namespace
