// The local input lock: local clicks and keys never reach a window while it is
// on, injected events pass, and only the tag's exact value counts as injected.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "VtNative.h"
#include "input/Injector.h"
#include "input/InputLock.h"
#include "native/input/delivered.h"
#include "os/controls.h"
#include "os/dispatch.h"
#include "os/events.h"
#include "os/window.h"
#include "support/desk.h"

namespace {

using nlohmann::json;
using vt::test::onMain;
using vt::test::runHost;

// A window at window coordinates (100, 300, 400, 200) holding a button whose
// centre is at global (180, 564), and another application's window at global
// (800, 100, 200, 200).
struct Scene {
  std::shared_ptr<os::Window> window;
  // Shared with the button's handler, which keeps its own reference, so the counter lives as long
  // as either needs it. It is atomic because the test reads it away from the main thread.
  std::shared_ptr<std::atomic<int>> actions = std::make_shared<std::atomic<int>>(0);
  int32_t other = -1;

  void build() {
    other = vtos_place_window(800, 100, 200, 200, 0);
    ASSERT_GT(other, 0);
    onMain([&] {
      window = os::Window::create({100, 300, 400, 200}, os::WindowStyle::Titled, os::BackingStore::Buffered, false);
      auto button = os::Button::buttonWithTitle("Zulassen", [count = actions](os::Control &) { ++*count; });
      // Centre in window coordinates: x = 100 + 20 + 60 = 180, y = 300 + 20 + 16 = 336. On the 900
      // high screen that is global y 900 - 336 = 564.
      button->setFrame({20, 20, 120, 32});
      window->contentView()->addSubview(button);
      window->makeKeyAndOrderFront();
    });
  }
};

// Returns only after the main thread has handled the call. Without the empty job behind it, a test
// could send input before the tap exists or after it should be gone.
void lock(int32_t on) {
  vt_input_lock(on);
  onMain([] {}); // the lock's work ran before this
}

// Reads the lock on the main thread, where its work runs, so a tap without its source would be a
// real mismatch and not a moment in between.
bool locked() {
  bool on = false;
  onMain([&] {
    auto &l = vt::InputLock::shared();
    EXPECT_EQ(l.tap == nullptr, l.source == nullptr) << "tap and source are set together";
    on = l.tap != nullptr;
  });
  return on;
}

// In the four cases `reaches` is false for one combination only: local input while locked.
struct InputCase {
  const char *name;
  bool lock;
  bool injected;
  bool reaches;
};

void PrintTo(const InputCase &c, std::ostream *out) { *out << c.name; }

class ClicksAndKeys : public ::testing::TestWithParam<InputCase> {};

TEST_P(ClicksAndKeys, ReachTheWindowsUnlessLocalWhileLocked) {
  const auto c = GetParam();
  vt::test::oneScreen();
  runHost([c] {
    Scene scene;
    scene.build();
    if (c.lock) lock(1);
    auto click = [&](double x, double y) {
      if (c.injected) {
        vt_input_mouse(x, y, 1, 1, 0);
        vt_input_mouse(x, y, 1, 0, 0);
      } else {
        vtos_click(x, y);
      }
    };
    click(180, 564);
    // Inside the other application's window, which spans x 800 to 1000 and y 100 to 300.
    click(900, 200);
    if (c.injected) {
      // 240 wheel units at 120 per line are the 2 lines checked below; button 0 leaves the buttons
      // alone.
      vt_input_mouse(900, 200, 0, 0, 240);
      vt_input_key(0, 1, 0);
      vt_input_key(0, 0, 0);
    } else {
      vtos_key(0, 1, 0);
      vtos_key(0, 0, 0);
      // Every other kind of local input, away from the windows: the right and
      // middle buttons, scrolls in lines and in pixels, a modifier change.
      for (int32_t b : {2, 3}) {
        vtos_mouse(1200, 800, b, 1);
        vtos_mouse(1200, 800, b, 0);
      }
      vtos_scroll(2, 0);
      vtos_scroll(-30, 1);
      vtos_key(56, 1, 1 << 17);
      vtos_key(56, 0, 0);
    }
    // Settling comes before the counters are read, since clicks still in flight would make a count
    // of 0 meaningless.
    auto delivered = vt::test::settledDelivered();
    EXPECT_EQ(*scene.actions, c.reaches ? 1 : 0) << "the button's action";
    EXPECT_EQ(vtos_window_clicks(scene.other), c.reaches ? 1 : 0);
    // Dropped input must leave no entry of any kind, not merely miss the windows. The checks
    // further down need entries to look at, so this case ends here.
    if (!c.reaches) {
      EXPECT_TRUE(delivered.empty()) << delivered.dump(1);
      return;
    }
    auto keyDown = std::find_if(delivered.begin(), delivered.end(), [](auto &e) { return e["type"] == "keyDown"; });
    ASSERT_NE(keyDown, delivered.end());
    // This holds although the last click went to the other application's window: the scene's own
    // window is still the key window.
    EXPECT_EQ((*keyDown)["window"], scene.window->windowNumber()) << "keys go to the key window";
    if (c.injected) {
      auto wheel = std::find_if(delivered.begin(), delivered.end(), [](auto &e) { return e["type"] == "scrollWheel"; });
      ASSERT_NE(wheel, delivered.end());
      EXPECT_EQ((*wheel)["window"], scene.other) << "a scroll goes to the window under the pointer";
      EXPECT_EQ((*wheel)["unit"], "line");
      EXPECT_EQ((*wheel)["lines"], 2);
    } else {
      // An entry without a unit reads as null here, which does not equal "pixel", so keys and
      // clicks are passed over.
      auto pixels = std::find_if(delivered.begin(), delivered.end(), [](auto &e) { return e["unit"] == "pixel"; });
      ASSERT_NE(pixels, delivered.end()) << delivered.dump(1);
      EXPECT_EQ((*pixels)["pixels"], -30);
      EXPECT_EQ((*pixels)["sourceStateID"], 1) << "the hardware's";
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Lock, ClicksAndKeys,
                         ::testing::Values(InputCase{"LocalUnlocked", false, false, true},
                                           InputCase{"LocalLocked", true, false, false},
                                           InputCase{"InjectedUnlocked", false, true, true},
                                           InputCase{"InjectedLocked", true, true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

struct UserDataCase {
  const char *name;
  // Compared over all 64 bits, hence the cases that differ from the tag in the upper half only.
  int64_t userData;
  bool passes;
};

void PrintTo(const UserDataCase &c, std::ostream *out) { *out << c.name; }

class LockedUserData : public ::testing::TestWithParam<UserDataCase> {};

// Events posted with every field as the injector sets it but the user data.
TEST_P(LockedUserData, OnlyTheTagItselfPasses) {
  const auto c = GetParam();
  vt::test::oneScreen();
  runHost([c] {
    Scene scene;
    scene.build();
    lock(1);
    using namespace os::events;
    // State 0 is the one injected events carry, so the user data is left as the only difference
    // between the cases.
    auto source = EventSource::create(0);
    auto events = {Event::createMouseEvent(source, EventType::LeftMouseDown, {900, 200}, MouseButton::Left),
                   Event::createMouseEvent(source, EventType::LeftMouseUp, {900, 200}, MouseButton::Left),
                   Event::createKeyboardEvent(source, 0, true)};
    for (const auto &event : events) {
      event->setIntegerValueField(Field::EventSourceUserData, c.userData);
      post(TapLocation::HID, event);
    }
    auto delivered = vt::test::settledDelivered();
    // A press, a release and a key make 3 entries; the press and release together count as one
    // click on the window.
    EXPECT_EQ(delivered.size(), c.passes ? 3u : 0u) << delivered.dump(1);
    EXPECT_EQ(vtos_window_clicks(scene.other), c.passes ? 1 : 0);
    for (const auto &entry : delivered) EXPECT_EQ(entry["userData"], c.userData);
  });
}

// TagWithHighBits has the same low 32 bits as the tag, so a comparison narrowed to 32 bits would
// wrongly let it pass. TagShiftedHigh puts the tag's low half in the upper half, which catches a
// check that looks at the wrong end.
INSTANTIATE_TEST_SUITE_P(
    Lock, LockedUserData,
    ::testing::Values(UserDataCase{"Tag", vt::injectedEventTag, true}, UserDataCase{"Zero", 0, false},
                      UserDataCase{"TagPlusOne", vt::injectedEventTag + 1, false},
                      UserDataCase{"TagWithHighBits", vt::injectedEventTag | (int64_t{1} << 32), false},
                      UserDataCase{"TagShiftedHigh", vt::injectedEventTag << 32, false},
                      UserDataCase{"MinusOne", -1, false}),
    [](const auto &info) { return std::string(info.param.name); });

// `calls` are the arguments given to the lock one after another, and `locked` is the state after
// the last. Any nonzero value locks, as 7 and -1 show, and repeating a call changes nothing.
struct LockCallsCase {
  const char *name;
  std::vector<int32_t> calls;
  bool locked;
};

void PrintTo(const LockCallsCase &c, std::ostream *out) { *out << c.name; }

class LockCalls : public ::testing::TestWithParam<LockCallsCase> {};

TEST_P(LockCalls, EndLockedOrUnlockedWithOneTap) {
  const auto c = GetParam();
  vt::test::oneScreen();
  runHost([c] {
    Scene scene;
    scene.build();
    // Kept for comparing identity only and never followed, since the tap it names may be gone by
    // then.
    const void *previous = nullptr;
    for (int32_t on : c.calls) {
      lock(on);
      const void *now = nullptr;
      onMain([&] { now = vt::InputLock::shared().tap.get(); });
      // Compares only when a lock follows a lock. For {1, 0, 1} the 0 leaves `previous` null, so
      // the third call is free to make a new tap; for {1, 1} both must be the same.
      if (on && previous) {
        EXPECT_EQ(now, previous) << "locking again keeps the one tap";
      }
      previous = now;
    }
    EXPECT_EQ(locked(), c.locked);
    EXPECT_EQ(vt::test::stateJson()["runLoopSources"], c.locked ? 1 : 0) << "the tap's source comes and goes with it";
    // A real click backs up the state read above: it is dropped if the calls ended locked and
    // counted once if not.
    vtos_click(900, 200);
    EXPECT_EQ(vtos_window_clicks(scene.other), c.locked ? 0 : 1);
  });
}

INSTANTIATE_TEST_SUITE_P(Lock, LockCalls,
                         ::testing::Values(LockCallsCase{"On", {1}, true}, LockCallsCase{"OnTwice", {1, 1}, true},
                                           LockCallsCase{"SevenLocks", {7}, true},
                                           LockCallsCase{"MinusOneLocks", {-1}, true},
                                           LockCallsCase{"OffWhileUnlocked", {0}, false},
                                           LockCallsCase{"OnThenOff", {1, 0}, false},
                                           LockCallsCase{"OffTwice", {1, 0, 0}, false},
                                           LockCallsCase{"OnAgainAfterOff", {1, 0, 1}, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Lock, CallsPostedBeforeTheLoopRunsTakeEffectInOrder) {
  vt::test::oneScreen();
  // The main loop is not running yet, so the work of these calls waits until runHost starts it.
  // Run in order they end with the lock on; locked() then reads the state behind them.
  vt_input_lock(1);
  vt_input_lock(0);
  vt_input_lock(1);
  runHost([] { EXPECT_TRUE(locked()); });
}

TEST(Lock, ATapThatTimedOutIsEnabledAgainAndGoesOnDropping) {
  vt::test::oneScreen();
  runHost([] {
    Scene scene;
    scene.build();
    lock(1);
    std::shared_ptr<os::events::EventTap> tap;
    // A copy of the pointer lets this thread ask isEnabled() later, while the main thread is held
    // and onMain could not return.
    onMain([&] { tap = vt::InputLock::shared().tap; });
    ASSERT_TRUE(tap);
    // The main thread is held first, so the click reaches the tap while its
    // callback cannot run: the tap misses its deadline and is disabled, and
    // this click gets through. The main thread stays held until the desktop
    // has disabled the tap.
    auto held = std::make_shared<os::dispatch::Semaphore>(), release = std::make_shared<os::dispatch::Semaphore>();
    // The semaphores are captured by value, so they outlive an early exit of the test. The 10 s
    // limit frees the main thread even if nobody signals `release`.
    os::dispatch::Queue::main()->async([held, release] {
      held->signal();
      release->wait(os::dispatch::after(10));
    });
    // Sending the click before the main thread is really held would let the callback answer in
    // time, and the tap would never be disabled.
    ASSERT_TRUE(held->wait(os::dispatch::after(5)));
    // The click gets a thread of its own, so that this one can watch the tap and then let the main
    // thread go.
    std::thread click([] { vtos_click(900, 200); });
    auto deadline = os::dispatch::after(5);
    while (tap->isEnabled() && os::dispatch::Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Must be read before the release: once the main thread runs again, the callback may enable
    // the tap at any moment.
    bool disabled = !tap->isEnabled();
    release->signal();
    // Joined before the assertion, because leaving the scope with a joinable std::thread ends the
    // whole program.
    click.join();
    ASSERT_TRUE(disabled) << "the tap is disabled when its callback misses the deadline";
    bool enabled = false;
    deadline = os::dispatch::after(5);
    // The notice is handled on the main thread some time after the release, so the state is polled
    // for up to 5 s and not checked once.
    while (!enabled && os::dispatch::Clock::now() < deadline) {
      onMain([&] { enabled = vt::InputLock::shared().tap && vt::InputLock::shared().tap->isEnabled(); });
      if (!enabled) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(enabled) << "the callback enables the tap again after the timeout notice";
    int before = vtos_window_clicks(scene.other);
    EXPECT_EQ(before, 1) << "the click during the timeout got through";
    vtos_click(900, 200);
    vtos_key(0, 1, 0);
    EXPECT_EQ(vtos_window_clicks(scene.other), before) << "local input is dropped again";
    auto delivered = vt::test::settledDelivered();
    ASSERT_FALSE(delivered.empty()) << "the click during the timeout was delivered";
    EXPECT_EQ(delivered.back()["userData"], 0) << "nothing after the first click";
    auto all = vt::test::stateJson()["delivered"];
    ASSERT_FALSE(all.empty());
    // The key was sent after the first click, so it would be the last entry had it passed the tap.
    EXPECT_NE(all.back()["type"], "keyDown");
  });
}

TEST(Lock, ATapDisabledByUserInputIsEnabledAgainAndGoesOnDropping) {
  vt::test::oneScreen();
  runHost([] {
    Scene scene;
    scene.build();
    lock(1);
    ASSERT_EQ(vtos_fault("tap.disabledByUserInput", 1, 0), 0);
    vtos_click(900, 200); // disables the tap, and passes it
    // Switched off before the next click; otherwise that one would disable the tap again and pass
    // as well.
    ASSERT_EQ(vtos_fault("tap.disabledByUserInput", 0, 0), 0);
    EXPECT_EQ(vtos_window_clicks(scene.other), 1);
    auto deadline = os::dispatch::after(5);
    bool enabled = false;
    // The callback enables the tap on the main thread after the click has returned, so this waits
    // for it, up to 5 s.
    while (!enabled && os::dispatch::Clock::now() < deadline) {
      onMain([&] { enabled = vt::InputLock::shared().tap && vt::InputLock::shared().tap->isEnabled(); });
      if (!enabled) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(enabled) << "the callback enables the tap again after the user-input notice";
    vtos_click(900, 200);
    vtos_key(0, 1, 0);
    EXPECT_EQ(vtos_window_clicks(scene.other), 1) << "local input is dropped again";
    EXPECT_NE(vt::test::settledDelivered().back()["type"], "keyDown");
  });
}

// Counts what passes a tap of another application, local and injected.
struct Seen {
  // Atomic because the tap callbacks run on the main loop while the test reads the counts from its
  // own thread.
  std::atomic<int> local{0}, injected{0};
};

std::shared_ptr<os::events::Event> observe(os::events::EventType type, const std::shared_ptr<os::events::Event> &event,
                                           void *seen) {
  // Types from TapDisabledByTimeout upwards are notices to the tap and not input, so they go back
  // uncounted.
  if (static_cast<uint32_t>(type) >= static_cast<uint32_t>(os::events::EventType::TapDisabledByTimeout)) return event;
  auto &counts = *static_cast<Seen *>(seen);
  ++(event->integerValueField(os::events::Field::EventSourceUserData) == vt::injectedEventTag ? counts.injected
                                                                                               : counts.local);
  // Handing back the same event passes it on unchanged, so observing does not disturb what is
  // measured.
  return event;
}

// Taps of another application, made before the lock: the one at the HID level
// sees all input, since the lock lies at the session level and injected
// events enter at the HID level; the session one sees only what the lock
// passes, since the lock goes to the head of the session taps.
TEST(Lock, LiesAtTheHeadOfTheSessionTapsAfterTheHIDTaps) {
  vt::test::oneScreen();
  runHost([] {
    using namespace os::events;
    // The taps hold plain pointers to these locals, so both taps must be gone before the lambda
    // returns.
    Seen hid, session;
    std::shared_ptr<EventTap> hidTap, sessionTap;
    onMain([&] {
      auto keys = maskBit(EventType::KeyDown) | maskBit(EventType::KeyUp);
      hidTap = EventTap::create(TapLocation::HID, TapPlacement::HeadInsert, TapOptions::Default, keys, observe, &hid);
      sessionTap = EventTap::create(TapLocation::Session, TapPlacement::HeadInsert, TapOptions::Default, keys, observe,
                                    &session);
      ASSERT_TRUE(hidTap && sessionTap);
      os::RunLoop::main().addSource(hidTap->runLoopSource(), os::RunLoopMode::Common);
      os::RunLoop::main().addSource(sessionTap->runLoopSource(), os::RunLoopMode::Common);
    });
    // Turned on after both taps exist: only then does the session count show that the lock goes
    // ahead of an earlier tap.
    lock(1);
    vtos_key(0, 1, 0);
    vtos_key(0, 0, 0);
    vt_input_key(0, 1, 0);
    vt_input_key(0, 0, 0);
    // Called for the wait alone; the counts below are final only after the events have settled.
    vt::test::settledDelivered();
    // One key down and one key up of each kind make 2 wherever the input is seen.
    EXPECT_EQ(hid.local, 2) << "the lock drops local input after the HID taps";
    EXPECT_EQ(hid.injected, 2) << "injected events enter at the HID level";
    EXPECT_EQ(session.local, 0) << "the lock comes before the session taps made earlier";
    EXPECT_EQ(session.injected, 2);
    lock(0);
    // The sources leave the loop before the taps are let go, on the thread whose loop they were
    // added to.
    onMain([&] {
      os::RunLoop::main().removeSource(hidTap->runLoopSource(), os::RunLoopMode::Common);
      os::RunLoop::main().removeSource(sessionTap->runLoopSource(), os::RunLoopMode::Common);
      hidTap.reset();
      sessionTap.reset();
    });
  });
}

struct NoTapCase {
  const char *name;
  // A plain function pointer is enough, since the lambdas in the table capture nothing.
  void (*prevent)(bool on); // on: taps cannot be made; off: they can again
};

void PrintTo(const NoTapCase &c, std::ostream *out) { *out << c.name; }

class NoTap : public ::testing::TestWithParam<NoTapCase> {};

TEST_P(NoTap, LeavesTheLockOffUntilATapCanBeMade) {
  const auto c = GetParam();
  vt::test::oneScreen();
  runHost([c] {
    Scene scene;
    scene.build();
    c.prevent(true);
    lock(1);
    EXPECT_FALSE(locked());
    // With no tap the click must still arrive: a lock that fails leaves local input working and
    // blocks nothing halfway.
    vtos_click(900, 200);
    EXPECT_EQ(vtos_window_clicks(scene.other), 1);
    c.prevent(false);
    lock(1);
    EXPECT_TRUE(locked()) << "a later lock works once taps can be made";
  });
}

// Two separate causes, a fault in making the tap and a missing accessibility permission, must lead
// to the same result.
INSTANTIATE_TEST_SUITE_P(
    Lock, NoTap,
    ::testing::Values(NoTapCase{"CreateFault", [](bool on) { ASSERT_EQ(vtos_fault("tap.createFails", on, 0), 0); }},
                      NoTapCase{"NotTrusted",
                                [](bool on) {
                                  vt::test::configure(on ? R"({"permissions": {"accessibility": false}})"
                                                         : R"({"permissions": {"accessibility": true}})");
                                }}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

int64_t logged(const std::string &start) {
  int64_t n = 0;
  auto state = vt::test::stateJson();
  for (const auto &line : state["log"])
    if (line.get<std::string>().rfind(start, 0) == 0) ++n;
  return n;
}

// Secure event input keeps key events from every tap: the lock then holds
// the pointer only, and says so each time it is asked.
TEST(LockState, SecureEventInputLeavesThePointerOnlyAndIsAskedAtEveryCall) {
  vt::test::oneScreen();
  runHost([] {
    Scene scene;
    scene.build();
    EXPECT_EQ(vt_input_lock_state(), VT_LOCK_OFF);
    lock(1);
    EXPECT_EQ(vt_input_lock_state(), VT_LOCK_HELD);
    ASSERT_EQ(vtos_fault("input.secureEventInput", 1, 0), 0);
    EXPECT_EQ(vt::test::stateJson()["secureEventInput"], true);
    EXPECT_EQ(vt_input_lock_state(), VT_LOCK_POINTER_ONLY);
    EXPECT_EQ(vt_input_lock_state(), VT_LOCK_POINTER_ONLY);
    vtos_key(0, 1, 0);
    vtos_click(900, 200);
    auto delivered = vt::test::settledDelivered();
    ASSERT_EQ(delivered.size(), 1u) << delivered.dump();
    EXPECT_EQ(delivered[0]["type"], "keyDown") << "the local key passed the lock";
    EXPECT_EQ(vtos_window_clicks(scene.other), 0) << "the pointer is still held";
    ASSERT_EQ(vtos_fault("input.secureEventInput", 0, 0), 0);
    EXPECT_EQ(vt_input_lock_state(), VT_LOCK_HELD);
    EXPECT_EQ(logged("vt_input_lock: secure event input is on"), 1);
    EXPECT_EQ(logged("vt_input_lock: secure event input is off"), 1);
    lock(0);
    EXPECT_EQ(vt_input_lock_state(), VT_LOCK_OFF);
  });
}

// Trust withdrawn while the lock runs: the system no longer takes the tap's
// answers and disables it by timeout; the lock removes its tap rather than
// stall every later batch of input, and reports that it holds nothing.
TEST(LockState, TrustWithdrawnRemovesTheTapInsteadOfStallingInput) {
  vt::test::oneScreen();
  runHost([] {
    Scene scene;
    scene.build();
    lock(1);
    EXPECT_EQ(vt_input_lock_state(), VT_LOCK_HELD);
    vt::test::configure(R"({"permissions": {"accessibility": false}})");
    EXPECT_EQ(vt_input_lock_state(), VT_LOCK_NOT_HOLDING) << "asked at the call, not remembered";
    vtos_key(0, 1, 0); // waits out the tap's deadline, then passes
    ASSERT_TRUE(vt::test::waitUntil([] {
      bool removed = false;
      onMain([&] { removed = !vt::InputLock::shared().tap; });
      return removed;
    })) << "the tap is removed, not enabled again";
    EXPECT_EQ(vt::test::stateJson()["runLoopSources"], 0);
    EXPECT_EQ(logged("vt_input_lock: accessibility trust was withdrawn"), 1);
    vt::test::configure(R"({"permissions": {"accessibility": true}})");
    EXPECT_EQ(vt_input_lock_state(), VT_LOCK_NOT_HOLDING) << "no tap holds until the lock is asked on again";
    lock(1);
    EXPECT_EQ(vt_input_lock_state(), VT_LOCK_HELD);
  });
}

} // namespace
