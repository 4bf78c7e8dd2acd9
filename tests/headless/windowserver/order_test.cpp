// Window order on the desktop: by level, then by when a window came to the
// front; the key window. On the main thread without the event loop: the
// control API answers there at once.
#include <gtest/gtest.h>

#include "os/displays.h"
#include "os/window.h"
#include "support/desk.h"

namespace {

using os::Window;

// The windows share one rectangle, so only level and order can decide which of them is in front.
std::shared_ptr<Window> makeWindow(uint64_t style = os::WindowStyle::Titled) {
  return Window::create({100, 100, 300, 200}, style, os::BackingStore::Buffered, false);
}

struct OrderCase {
  const char *name;
  std::vector<int64_t> levels;     // of windows 0, 1, 2, ...
  std::vector<int> fronts;         // which window comes to the front, in turn
  std::vector<int> frontToBack;    // the expected order
};

// Failed cases are then reported by name and not as raw bytes.
void PrintTo(const OrderCase &c, std::ostream *out) { *out << c.name; }

class WindowOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(WindowOrder, FollowsLevelThenOrder) {
  const auto &c = GetParam();
  // The vector keeps the windows alive until the check, and the case's lists refer to them by
  // their index here.
  std::vector<std::shared_ptr<Window>> windows;
  for (auto level : c.levels) {
    windows.push_back(makeWindow());
    windows.back()->setLevel(level);
  }
  for (int i : c.fronts) windows[static_cast<size_t>(i)]->orderFrontRegardless();
  // The state knows windows by number, so the expected indices are turned into window numbers
  // before the comparison.
  std::vector<int64_t> expected;
  for (int i : c.frontToBack) expected.push_back(windows[static_cast<size_t>(i)]->windowNumber());
  EXPECT_EQ(vt::test::shownIds(), expected);
}

const int64_t shield = os::displays::shieldingWindowLevel();

// The level decides first and the latest turn second. In the last case the levels are 8, 0, 8, 0
// and the turns 0, 1, 2, 3, 0. On level 8 window 0 came last and lies before 2; on level 0 window
// 3 lies before 1. The result is 0, 2, 3, 1.
INSTANTIATE_TEST_SUITE_P(
    Levels, WindowOrder,
    ::testing::Values(OrderCase{"SameLevelLastInFront", {0, 0, 0}, {0, 1, 2}, {2, 1, 0}},
                      OrderCase{"HigherLevelWinsOverLaterOrder", {1000, 0, 8}, {0, 1, 2}, {0, 2, 1}},
                      OrderCase{"OrderingFrontAgainMovesUp", {0, 0, 0}, {0, 1, 2, 0}, {0, 2, 1}},
                      OrderCase{"ShieldingAboveAll", {0, 8, 1000, shield}, {3, 2, 1, 0}, {3, 2, 1, 0}},
                      OrderCase{"WithinLevelsIndependently", {8, 0, 8, 0}, {0, 1, 2, 3, 0}, {0, 2, 3, 1}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(WindowOrder, LevelChangeOfAShownWindowReorders) {
  auto low = makeWindow(), high = makeWindow();
  high->setLevel(os::WindowLevel::ModalPanel);
  high->orderFrontRegardless();
  low->orderFrontRegardless();
  // The low window came to the front last, yet it stays behind because its level is lower.
  EXPECT_EQ(vt::test::shownIds(), (std::vector<int64_t>{high->windowNumber(), low->windowNumber()}));
  // The level alone moves the shown window; it is not ordered to the front again.
  low->setLevel(os::WindowLevel::ScreenSaver);
  EXPECT_EQ(vt::test::shownIds(), (std::vector<int64_t>{low->windowNumber(), high->windowNumber()}));
}

TEST(WindowOrder, OrderOutAndCloseTakeWindowsOff) {
  auto a = makeWindow(), b = makeWindow();
  a->orderFrontRegardless();
  b->orderFrontRegardless();
  b->orderOut();
  EXPECT_FALSE(b->isVisible());
  EXPECT_EQ(vt::test::shownIds(), std::vector<int64_t>{a->windowNumber()});
  EXPECT_FALSE(vt::test::windowById(b->windowNumber())["visible"].get<bool>()) << "listed, hidden";
  a->close();
  EXPECT_TRUE(vt::test::shownIds().empty());
}

TEST(WindowOrder, ShownWindowStaysWhenItsOwnerLetsGo) {
  int64_t id;
  {
    auto w = makeWindow();
    // The number is kept because after the block the test has no pointer left to ask. The desktop
    // itself must then keep the shown window alive.
    id = w->windowNumber();
    w->orderFrontRegardless();
  }
  EXPECT_EQ(vt::test::shownIds(), std::vector<int64_t>{id});
}

TEST(WindowOrder, HiddenWindowGoesWithItsOwner) {
  int64_t id;
  {
    auto w = makeWindow();
    id = w->windowNumber();
    w->orderFrontRegardless();
    // Once ordered out, the window is held by w alone, so it is gone from the state when the block
    // ends.
    w->orderOut();
  }
  EXPECT_TRUE(vt::test::windowById(id).is_null());
}

TEST(KeyWindow, MakeKeyAndOrderFrontMakesKeyOrderFrontRegardlessDoesNot) {
  // Both windows are titled and could become key, so the difference lies only in the call that
  // shows them.
  auto a = makeWindow(), b = makeWindow();
  a->makeKeyAndOrderFront();
  b->orderFrontRegardless();
  EXPECT_TRUE(a->isKeyWindow());
  EXPECT_FALSE(b->isKeyWindow());
  EXPECT_EQ(Window::keyWindow(), a);
  EXPECT_TRUE(vt::test::windowById(a->windowNumber())["key"].get<bool>());
}

TEST(KeyWindow, BorderlessWindowsNeverBecomeKey) {
  auto w = makeWindow(os::WindowStyle::Borderless);
  // Half of the call still works: the window comes to the front and is visible, but it does not
  // become key.
  w->makeKeyAndOrderFront();
  EXPECT_TRUE(w->isVisible());
  EXPECT_FALSE(w->isKeyWindow());
  EXPECT_EQ(Window::keyWindow(), nullptr);
}

TEST(KeyWindow, PassesToTheFrontmostTitledWindowWhenTheKeyWindowGoes) {
  auto a = makeWindow(), b = makeWindow(), c = makeWindow(os::WindowStyle::Borderless);
  a->makeKeyAndOrderFront();
  b->makeKeyAndOrderFront();
  c->orderFrontRegardless();
  // The borderless window is now in front, but it cannot become key, so the search has to pass
  // over it to the titled one behind.
  b->orderOut();
  EXPECT_TRUE(a->isKeyWindow());
  a->close();
  // The borderless window is still shown, but no titled one is left, so there is no key window.
  EXPECT_EQ(Window::keyWindow(), nullptr);
}

} // namespace
