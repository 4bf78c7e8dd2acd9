// Delivery of the local user's input: mouse events to the topmost window under
// the pointer that takes them and to the control there, key events to the key
// window. The host thread acts through the control API while the loop runs.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "os/controls.h"
#include "os/displays.h"
#include "os/events.h"
#include "os/window.h"
#include "support/desk.h"
#include "support/host.h"
#include "vtos.h"

namespace {

using os::gfx::Point;
using os::gfx::Rect;
using vt::test::onMain;
using vt::test::runHost;

// One screen of 1440 x 900: global y = 900 - window y.
void oneScreen() { vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 1440, 900], "scale": 1}]})"); }

// A titled window at window coordinates (100, 300, 400, 200) holding a button
// at (20, 20, 120, 32); the button's centre is at global (180, 564).
struct ButtonWindow {
  std::shared_ptr<os::Window> window;
  std::shared_ptr<os::Button> button;
  // The button's handler holds its own share of this counter, so the count stays valid whichever
  // of the struct and the button goes first. It is atomic because the main thread adds to it while
  // the host thread reads it.
  std::shared_ptr<std::atomic<int>> actions = std::make_shared<std::atomic<int>>(0);

  // Runs on the main thread, through onMain. It ends by making the window key, so of several
  // windows built in turn the last one is the key window.
  void build() {
    window = os::Window::create({100, 300, 400, 200}, os::WindowStyle::Titled | os::WindowStyle::Closable,
                                os::BackingStore::Buffered, false);
    button = os::Button::buttonWithTitle("Zulassen", [count = actions](os::Control &) { ++*count; });
    button->setFrame({20, 20, 120, 32});
    window->contentView()->addSubview(button);
    window->makeKeyAndOrderFront();
  }
  // Closes and lets go on the main thread, where windows and views belong.
  void release() {
    // The window is closed before the pointers go, because a window that is still shown stays on
    // the desktop after its owner lets go.
    window->close();
    window.reset();
    button.reset();
  }
};

// Searches from the newest entry back, and an empty type matches whatever came last. If nothing
// matches, the result is a null value; a key looked up in it gives null again, so the caller's
// comparison fails without an exception.
nlohmann::json lastDelivered(const std::string &type = "") {
  auto delivered = vt::test::stateJson()["delivered"];
  for (auto it = delivered.rbegin(); it != delivered.rend(); ++it)
    if (type.empty() || (*it)["type"] == type) return *it;
  return nullptr;
}

// Reads the highlight from the state and not from the button itself, because the callers are on
// the host thread and views belong to the main thread.
bool highlighted(int64_t window) {
  auto tree = vt::test::windowById(window)["contentView"];
  return vt::test::viewOfClass(tree, "Button")["highlighted"].get<bool>();
}

TEST(Delivery, ClickPassesThroughAWindowThatIgnoresMouseEvents) {
  oneScreen();
  runHost([] {
    // Placed in global coordinates, the window covers x 100 to 400 and y 100 to 300, so a click at
    // (200, 200) hits it.
    int32_t other = vtos_place_window(100, 100, 300, 200, 0);
    ASSERT_GT(other, 0);
    std::shared_ptr<os::Window> cover;
    onMain([&] {
      // The cover fills the whole screen and lies above the other window, so whether a click gets
      // through depends only on the flag that ignores mouse events.
      cover = os::Window::create({0, 0, 1440, 900}, os::WindowStyle::Borderless, os::BackingStore::Buffered, false);
      cover->setLevel(os::displays::shieldingWindowLevel());
      cover->setIgnoresMouseEvents(true);
      cover->orderFrontRegardless();
    });
    vtos_click(200, 200);
    EXPECT_EQ(vtos_window_clicks(other), 1);
    EXPECT_EQ(lastDelivered()["window"], other);
    EXPECT_EQ(lastDelivered("leftMouseDown")["target"], "otherApplication");

    onMain([&] { cover->setIgnoresMouseEvents(false); });
    // The same point as before: only the flag has changed, so the other window's count must stay
    // at 1.
    vtos_click(200, 200);
    EXPECT_EQ(vtos_window_clicks(other), 1) << "the cover takes the click now";
    EXPECT_EQ(lastDelivered()["window"], cover->windowNumber());
    vtos_click(1000, 800);
    EXPECT_EQ(vtos_window_clicks(other), 1);
    onMain([&] {
      cover->close();
      cover.reset();
    });
  });
}

TEST(Delivery, ClicksCountOnlyForOtherApplicationsWindows) {
  oneScreen();
  runHost([] {
    int32_t id = vtos_place_window(0, 0, 100, 100, 0);
    vtos_click(50, 50);
    vtos_mouse(50, 50, 2, 1); // right button
    vtos_mouse(50, 50, 2, 0);
    // The left click and the right button's press and release count as one click each, which makes
    // 2.
    EXPECT_EQ(vtos_window_clicks(id), 2);
    // An unknown window gives -1, which sets it apart from a known window with no clicks.
    EXPECT_EQ(vtos_window_clicks(id + 1000), -1);
    auto w = vt::test::windowById(id);
    EXPECT_EQ(w["owner"], "other");
    // The state gives frames in window coordinates, so the top-left (0, 0) with height 100 becomes
    // y = 900 - 100 = 800.
    EXPECT_EQ(w["frame"], (nlohmann::json{0, 800, 100, 100}));
  });
}

TEST(Delivery, ButtonHighlightsWhilePressedAndActsOnReleaseInside) {
  oneScreen();
  runHost([] {
    ButtonWindow bw;
    onMain([&] { bw.build(); });
    int64_t id = bw.window->windowNumber();
    // The third argument is the button, 1 for the left one and 0 for a plain move; the fourth is 1
    // for a press and 0 for a release. The point is the button's centre: x = 100 + 20 + 60 = 180,
    // window y = 300 + 20 + 16 = 336, global y = 900 - 336 = 564.
    vtos_mouse(180, 564, 1, 1);
    EXPECT_TRUE(highlighted(id));
    EXPECT_EQ(*bw.actions, 0) << "nothing on the press";
    EXPECT_EQ(lastDelivered("leftMouseDown")["target"], "Button");
    vtos_mouse(180, 564, 1, 0);
    EXPECT_FALSE(highlighted(id));
    EXPECT_EQ(*bw.actions, 1);

    // Dragged out, the button lets go of its highlight and a release there does nothing.
    vtos_mouse(180, 564, 1, 1);
    // The button spans x 120 to 240, so 400 is outside it but still inside the window, which ends
    // at 500.
    vtos_mouse(400, 564, 0, 0);
    EXPECT_FALSE(highlighted(id));
    vtos_mouse(180, 564, 0, 0);
    EXPECT_TRUE(highlighted(id)) << "back inside";
    vtos_mouse(400, 564, 0, 0);
    vtos_mouse(400, 564, 1, 0);
    // Still the one action of the first click, although the second press began on the button.
    EXPECT_EQ(*bw.actions, 1);
    auto state = vt::test::stateJson();
    EXPECT_EQ(state["cursor"], (nlohmann::json{400, 564}));
    EXPECT_EQ(state["keyWindow"], id);
  });
}

// Gives a fixed answer and counts the questions. The count is atomic because the main thread
// raises it while the host thread reads it.
class Answering : public os::WindowDelegate {
public:
  explicit Answering(bool answer) : answer_(answer) {}
  bool windowShouldClose(os::Window &) override {
    ++asked;
    return answer_;
  }
  std::atomic<int> asked{0};

private:
  bool answer_;
};

struct CloseCase {
  const char *name;
  int delegate; // -1 none, 0 answers no, 1 answers yes
  bool closes;
};

// GoogleTest finds this by the argument's namespace and prints the case by its name instead of its
// raw bytes.
void PrintTo(const CloseCase &c, std::ostream *out) { *out << c.name; }

class CloseButton : public ::testing::TestWithParam<CloseCase> {};

TEST_P(CloseButton, AsksTheDelegateAndClosesOnlyOnYes) {
  const auto c = GetParam();
  oneScreen();
  runHost([c] {
    ButtonWindow bw;
    // The delegate is made in each case but attached only for 0 and 1. With -1 it stays
    // unattached, so its count must remain 0.
    auto delegate = std::make_shared<Answering>(c.delegate == 1);
    onMain([&] {
      bw.build();
      if (c.delegate >= 0) bw.window->setDelegate(delegate);
    });
    // The close button's centre: 14 points in, 14 below the top (window y 528).
    vtos_click(114, 900 - 514);
    EXPECT_EQ(lastDelivered()["target"], "closeButton");
    EXPECT_EQ(delegate->asked, c.delegate >= 0 ? 1 : 0);
    // The closed window can still be looked up because bw holds it; it is listed with visible set
    // to false.
    EXPECT_EQ(vt::test::windowById(bw.window->windowNumber())["visible"], !c.closes);
    onMain([&] { bw.release(); });
  });
}

INSTANTIATE_TEST_SUITE_P(Delegates, CloseButton,
                         ::testing::Values(CloseCase{"Refuses", 0, false}, CloseCase{"Allows", 1, true},
                                           CloseCase{"NoDelegate", -1, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Delivery, CloseButtonReleasedOutsideDoesNothing) {
  oneScreen();
  runHost([] {
    ButtonWindow bw;
    auto delegate = std::make_shared<Answering>(true);
    onMain([&] {
      bw.build();
      bw.window->setDelegate(delegate);
    });
    vtos_mouse(114, 386, 1, 1);
    // The release is still in the title bar, which spans global y 372 to 400, but away from the
    // close button. The press alone must not ask the delegate.
    vtos_mouse(300, 386, 1, 0);
    EXPECT_EQ(delegate->asked, 0);
    EXPECT_TRUE(vt::test::windowById(bw.window->windowNumber())["visible"].get<bool>());
  });
}

TEST(Delivery, KeyEquivalentsPressButtonsOfTheKeyWindowOnly) {
  oneScreen();
  runHost([] {
    ButtonWindow key, other;
    onMain([&] {
      other.build();
      // Both windows answer to Escape, so only the key window can decide which button acts.
      other.button->setKeyEquivalent("\x1b");
      key.build(); // made key last
      key.button->setKeyEquivalent("\x1b");
    });
    const int32_t escape = 53, returnKey = 36;
    vtos_key(escape, 1, 0);
    vtos_key(escape, 0, 0);
    EXPECT_EQ(*key.actions, 1);
    EXPECT_EQ(*other.actions, 0);
    // The Escape press is the first input of this test and so the first entry in the list.
    EXPECT_EQ(vt::test::stateJson()["delivered"][0]["target"], "keyEquivalent");
    vtos_key(returnKey, 1, 0);
    vtos_key(escape, 1, 1 << 20); // with command: not the equivalent
    EXPECT_EQ(*key.actions, 1);
    // Nothing but the key window changes here, and the same key now reaches the other button.
    onMain([&] { other.window->makeKeyAndOrderFront(); });
    vtos_key(escape, 1, 0);
    EXPECT_EQ(*other.actions, 1);
  });
}

TEST(Delivery, PressFindsButtonsAndSegmentsByTitle) {
  oneScreen();
  runHost([] {
    ButtonWindow bw;
    std::shared_ptr<os::SegmentedControl> toggle;
    // Starts at -2, which is neither segment's index, so a handler that never ran cannot pass for
    // a choice.
    auto chosen = std::make_shared<std::atomic<int>>(-2);
    onMain([&] {
      bw.build();
      toggle = os::SegmentedControl::segmentedControlWithLabels(
          {"LAN", "ONLINE"}, os::SegmentSwitchTracking::SelectOne, [chosen](os::Control &sender) {
            *chosen = static_cast<int>(static_cast<os::SegmentedControl &>(sender).selectedSegment());
          });
      toggle->setFrame({200, 120, 158, 30});
      // The first segment is selected beforehand, so pressing ONLINE has to change the selection
      // from 0 to 1.
      toggle->setSelectedSegment(0);
      bw.window->contentView()->addSubview(toggle);
    });
    EXPECT_EQ(vtos_press("Zulassen"), 0);
    EXPECT_EQ(*bw.actions, 1);
    EXPECT_EQ(vtos_press("ONLINE"), 0);
    EXPECT_EQ(*chosen, 1);
    auto tree = vt::test::windowById(bw.window->windowNumber())["contentView"];
    EXPECT_EQ(vt::test::viewOfClass(tree, "SegmentedControl")["selectedSegment"], 1);
    // No control bears this title, so nothing is pressed and the call gives -1.
    EXPECT_EQ(vtos_press("Ablehnen"), -1);
    onMain([&] { bw.button->setHidden(true); });
    EXPECT_EQ(vtos_press("Zulassen"), -1) << "hidden buttons are not pressed";
  });
}

TEST(Delivery, DraggingTheTitleBarOrAMovableBackgroundMovesTheWindow) {
  oneScreen();
  runHost([] {
    ButtonWindow bw;
    onMain([&] { bw.build(); });
    // Title bar: window y 500..528, global 372..400.
    vtos_mouse(300, 380, 1, 1);
    vtos_mouse(350, 330, 0, 0);
    vtos_mouse(350, 330, 1, 0);
    // The drag went 50 to the right and 50 up, since global y falls from 380 to 330. The origin
    // moves from (100, 300) to (150, 350). The height is the 200 of the content and the 28 of the
    // title bar.
    EXPECT_EQ(vt::test::windowById(bw.window->windowNumber())["frame"], (nlohmann::json{150, 350, 400, 228}));
    // The background (window y 400 now) moves the window only when it is movable by it.
    vtos_mouse(400, 500, 1, 1);
    // The point lies 250 right of the window's left edge, beyond the button's end at 140, so the
    // plain content view takes the press.
    EXPECT_EQ(lastDelivered("leftMouseDown")["target"], "View");
    vtos_mouse(420, 500, 0, 0);
    vtos_mouse(420, 500, 1, 0);
    EXPECT_EQ(vt::test::windowById(bw.window->windowNumber())["frame"][0], 150);
    onMain([&] { bw.window->setMovableByWindowBackground(true); });
    vtos_mouse(400, 500, 1, 1);
    vtos_mouse(420, 500, 0, 0);
    vtos_mouse(420, 500, 1, 0);
    // The drag of 20 points now counts: 150 + 20 = 170.
    EXPECT_EQ(vt::test::windowById(bw.window->windowNumber())["frame"][0], 170);
  });
}

// Each move and drag is listed with how far it took the pointer, so that a
// click whose motion went nowhere tells from a drag.
TEST(Delivery, MovesAndDragsListHowFarTheyMovedThePointer) {
  oneScreen();
  runHost([] {
    vtos_cursor_move(100, 100);
    auto source = os::events::EventSource::create(0);
    auto post = [&](os::events::EventType type, double x, double y) {
      os::events::post(os::events::TapLocation::HID,
                       os::events::Event::createMouseEvent(source, type, {x, y}, os::events::MouseButton::Left));
    };
    int64_t mark = vt::test::stateJson()["deliveredTotal"];
    using T = os::events::EventType;
    post(T::MouseMoved, 130, 140);
    post(T::MouseMoved, 130, 140);
    post(T::LeftMouseDown, 130, 140);
    post(T::LeftMouseDragged, 150, 135);
    post(T::LeftMouseDragged, 150, 135);
    post(T::LeftMouseUp, 150, 135);
    ASSERT_EQ(vtos_wait_events(10), 0);
    auto state = vt::test::stateJson();
    auto delivered = state["delivered"];
    ASSERT_EQ(state["deliveredTotal"].get<int64_t>() - mark, 6);
    std::vector<nlohmann::json> deltas;
    for (size_t i = delivered.size() - 6; i < delivered.size(); ++i)
      deltas.push_back(delivered[i].contains("delta") ? delivered[i]["delta"] : nlohmann::json());
    EXPECT_EQ(deltas, (std::vector<nlohmann::json>{{30, 40}, {0, 0}, nullptr, {20, -5}, {0, 0}, nullptr}))
        << "moves and drags only, each from where the pointer was";
  });
}

TEST(Delivery, InputWaitsForTheLoopWhenItIsNotRunning) {
  oneScreen();
  int32_t other = -1;
  // The window is placed while the loop runs and stays on the desktop after this run has ended.
  runHost([&] { other = vtos_place_window(0, 0, 100, 100, 0); });
  ASSERT_GT(other, 0);
  // The loop has stopped: the click stays queued and its caller waits.
  std::thread clicker([] { vtos_click(50, 50); });
  // Holds whether or not the thread has queued its click yet, because without the loop nothing
  // delivers it.
  EXPECT_EQ(vtos_window_clicks(other), 0);
  runHost([&] {
    // The join has to happen in here, on the host thread while the main thread runs the loop.
    // Before runHost it would wait forever for a click that nobody serves.
    clicker.join(); // served once the loop runs again
    EXPECT_EQ(vtos_window_clicks(other), 1);
  });
}

} // namespace
