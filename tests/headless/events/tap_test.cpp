// Event taps of the desktop: which events each tap sees, in which order, and
// what its answer does to the event.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "native/input/delivered.h"
#include "os/dispatch.h"
#include "os/events.h"
#include "os/runloop.h"

namespace {

using namespace os::events;
using vt::test::onMain;

// Handed to a tap's callback as a raw pointer, so it has to outlive the tap. The tests declare it
// before the taps that use it.
struct Seen {
  std::string name;
  std::vector<std::string> *log; // main thread only
  int64_t stamp = 0;             // when nonzero, the tap answers a copy with this user data
};

// Logs each event as name and type, such as "B:5", then answers. Without a stamp the same event
// goes back; with one, a changed copy does, and the event passed in stays as it was.
std::shared_ptr<Event> record(EventType type, const std::shared_ptr<Event> &event, void *info) {
  EXPECT_TRUE(os::dispatch::isMainThread());
  auto *seen = static_cast<Seen *>(info);
  seen->log->push_back(seen->name + ":" + std::to_string(static_cast<uint32_t>(type)));
  if (!seen->stamp) return event;
  auto other = std::make_shared<Event>(*event);
  other->setIntegerValueField(Field::EventSourceUserData, seen->stamp);
  return other;
}

// The taps that saw events of `type`, in the order they saw them.
std::vector<std::string> sawType(const std::vector<std::string> &log, uint32_t type) {
  // The part after the colon is compared as a whole, so type 1 does not match "B:10". A name must
  // not contain a colon itself, since the first one splits the entry.
  std::vector<std::string> taps;
  for (const auto &entry : log)
    if (entry.substr(entry.find(':') + 1) == std::to_string(type)) taps.push_back(entry.substr(0, entry.find(':')));
  return taps;
}

std::shared_ptr<EventTap> makeTap(TapPlacement placement, EventMask mask, Seen *seen) {
  auto tap = EventTap::create(TapLocation::Session, placement, TapOptions::Default, mask, record, seen);
  EXPECT_TRUE(tap);
  // The callback is served by the run loop that holds this source, which is how record comes to
  // run on the main thread.
  os::RunLoop::main().addSource(tap->runLoopSource(), os::RunLoopMode::Common);
  return tap;
}

// Posts one event of type 5 (mouse moved) and one of type 10 (key down), the numbers the log is
// searched for.
void postMoveAndKey() {
  auto source = EventSource::create(0);
  post(TapLocation::HID, Event::createMouseEvent(source, EventType::MouseMoved, {10, 10}, MouseButton::Left));
  post(TapLocation::HID, Event::createKeyboardEvent(source, 0, true));
}

TEST(EventTaps, SeeTheEventsOfTheirMaskHeadInsertedFirstOnTheMainThread) {
  vt::test::oneScreen();
  vt::test::runHost([] {
    std::vector<std::string> log;
    Seen a{"A", &log}, b{"B", &log, 7}, c{"C", &log}, d{"D", &log};
    std::shared_ptr<EventTap> ta, tb, tc, td;
    onMain([&] {
      // The order of creation matters. B is inserted ahead of A and C is appended behind, which
      // gives B, A, C. D goes in front of them all with every type in its mask, but it is disabled
      // and must log nothing.
      ta = makeTap(TapPlacement::HeadInsert, maskBit(EventType::MouseMoved), &a);
      tb = makeTap(TapPlacement::HeadInsert, maskBit(EventType::MouseMoved) | maskBit(EventType::KeyDown), &b);
      tc = makeTap(TapPlacement::TailAppend, maskBit(EventType::MouseMoved), &c);
      td = makeTap(TapPlacement::HeadInsert, ~EventMask{0}, &d);
      td->enable(false);
    });
    postMoveAndKey();
    auto delivered = vt::test::settledDelivered();
    onMain([&] {
      EXPECT_EQ(sawType(log, 5), (std::vector<std::string>{"B", "A", "C"}));
      EXPECT_EQ(sawType(log, 10), (std::vector<std::string>{"B"}));
      // Three taps saw the move and one saw the key; a fifth entry would have to come from D or
      // from a tap outside its mask.
      EXPECT_EQ(log.size(), 4u);
    });
    ASSERT_EQ(delivered.size(), 2u);
    // B stamps both events with 7. A and C have no stamp and pass on the move as they got it.
    EXPECT_EQ(delivered[0]["userData"], 7) << "what a tap answers is what passes on";
    EXPECT_EQ(delivered[1]["userData"], 7);

    // A tap whose last reference went sees nothing more.
    onMain([&] {
      // Clearing the log makes the counts below cover only the second pair of events.
      log.clear();
      os::RunLoop::main().removeSource(tb->runLoopSource(), os::RunLoopMode::Common);
      tb.reset();
    });
    postMoveAndKey();
    // The returned list is not needed; the call lets the posted events get through before the log
    // is read.
    vt::test::settledDelivered();
    onMain([&] {
      EXPECT_EQ(sawType(log, 5), (std::vector<std::string>{"A", "C"}));
      // Only B had keys in its mask, so without it the key leaves no entry and just the two for
      // the move remain.
      EXPECT_EQ(log.size(), 2u);
      ta.reset();
      tc.reset();
      td.reset();
    });
  });
}

// The first event it sees keeps it busy past the deadline; then it changes
// that event and answers.
std::shared_ptr<Event> slow(EventType type, const std::shared_ptr<Event> &event, void *info) {
  auto *seen = static_cast<Seen *>(info);
  seen->log->push_back(std::to_string(static_cast<uint32_t>(type)));
  // The entry is added before this test, so a size of 1 means the first call. Later calls, such as
  // the notice that the tap was disabled, return at once.
  if (seen->log->size() == 1) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    // This edits the very event that was passed in, after the wait. The test expects 5 in the
    // delivered event, so 99 must not reach it.
    event->setIntegerValueField(Field::EventSourceUserData, 99);
  }
  return event;
}

TEST(EventTaps, ATapThatMissesTheDeadlineIsDisabledItsEventPassesAndItIsToldLater) {
  vt::test::oneScreen();
  vt::test::runHost([] {
    std::vector<std::string> log;
    Seen seen{"slow", &log};
    std::shared_ptr<EventTap> tap;
    onMain([&] {
      tap = EventTap::create(TapLocation::Session, TapPlacement::HeadInsert, TapOptions::Default,
                             maskBit(EventType::KeyDown), slow, &seen);
      ASSERT_TRUE(tap);
      os::RunLoop::main().addSource(tap->runLoopSource(), os::RunLoopMode::Common);
    });
    // The user data tells the keys apart: 5 for the one that meets the slow tap, 6 for the one
    // posted afterwards.
    auto key = [](int64_t userData) {
      auto event = Event::createKeyboardEvent(EventSource::create(0), 0, true);
      event->setIntegerValueField(Field::EventSourceUserData, userData);
      post(TapLocation::HID, event);
    };
    key(5);
    // The clock starts after the post, so the time measured can only be shorter than the whole
    // wait, never longer.
    auto begin = os::dispatch::Clock::now();
    auto delivered = vt::test::settledDelivered();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0]["userData"], 5) << "the late answer changes nothing that passed";
    EXPECT_GE(os::dispatch::Clock::now() - begin, std::chrono::milliseconds(900)) << "the server waited for it";
    key(6);
    // The delivered list keeps growing: the first key is still in it, which makes two.
    EXPECT_EQ(vt::test::settledDelivered().size(), 2u) << "a disabled tap holds nothing up";
    bool told = false;
    // The notice arrives at some later time, so the log is polled, with up to 300 pauses of 10 ms.
    // The log is read through onMain because the callback writes it on the main thread.
    for (int i = 0; i < 300 && !told; ++i) {
      onMain([&] {
        EXPECT_FALSE(tap->isEnabled());
        told = log.size() >= 2;
      });
      if (!told) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    onMain([&] {
      EXPECT_EQ(log, (std::vector<std::string>{"10", std::to_string(0xFFFFFFFEu)}))
          << "the disabled tap saw only the first key, then the timeout notice";
      // The tap has to be gone before the block ends, as its callback still points to seen and,
      // through it, to the log.
      os::RunLoop::main().removeSource(tap->runLoopSource(), os::RunLoopMode::Common);
      tap.reset();
    });
  });
}

TEST(EventPosting, KeepsTheOrderOfEachPostingThread) {
  vt::test::oneScreen();
  vt::test::runHost([] {
    // 4 * 250 is exactly 1,000, so raising either number would push events out of the list and
    // break the size check.
    constexpr int kThreads = 4, kEach = 250; // within the 1,000 delivered events kept
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
      posters.emplace_back([t] {
        auto source = EventSource::create(0);
        for (int i = 0; i < kEach; ++i) {
          auto event = Event::createKeyboardEvent(source, 0, true);
          // The thread goes into the upper 32 bits and its counter into the lower: thread 2, event
          // 5 becomes 0x200000005. The shift binds tighter than the bitwise or.
          event->setIntegerValueField(Field::EventSourceUserData, int64_t{t} << 32 | i);
          post(TapLocation::HID, event);
        }
      });
    // All threads must have finished posting before the delivered events are collected.
    for (auto &p : posters) p.join();
    auto delivered = vt::test::settledDelivered();
    ASSERT_EQ(delivered.size(), size_t{kThreads * kEach});
    std::map<int64_t, int64_t> next; // by thread: the next number expected
    for (const auto &entry : delivered) {
      int64_t data = entry["userData"];
      // Threads may interleave freely; only the order within each one is checked. A missing map
      // entry starts at 0, so every thread must show 0, 1, 2 and so on, and a swapped, lost or
      // repeated event stops the test.
      ASSERT_EQ(data & 0xFFFFFFFF, next[data >> 32]++) << "thread " << (data >> 32);
    }
  });
}

} // namespace
