// Screens as windows see them: the main screen first, frames in window
// coordinates (y up from the bottom-left of the main screen), the display
// behind each screen, its scale; the screen of a window.
#include <gtest/gtest.h>

#include "os/screen.h"
#include "os/window.h"
#include "support/host.h"

namespace {

using os::gfx::Rect;

// Main screen listed second; one screen above it, one below and to the right.
const char *kThreeScreens = R"({"screens": [
  {"displayID": 7, "bounds": [-200, -1080, 1920, 1080], "scale": 1},
  {"displayID": 3, "bounds": [0, 0, 1440, 900], "scale": 2},
  {"displayID": 9, "bounds": [1440, 300, 1280, 800], "scale": 1.5}]})";

TEST(Screens, MainScreenFirstWithFramesInWindowCoordinates) {
  vt::test::configure(kThreeScreens);
  auto screens = os::Screen::screens();
  ASSERT_EQ(screens.size(), 3u);
  struct Expected {
    uint32_t id;
    Rect frame;
    double scale;
  };
  // The screen at (0, 0) comes first and the others keep their listed order. The window y of a
  // screen is 900 minus its lower edge: for display 7 it is 900 - (-1080 + 1080) = 900, for
  // display 9 it is 900 - (300 + 800) = -200.
  const Expected expected[] = {{3, {0, 0, 1440, 900}, 2}, {7, {-200, 900, 1920, 1080}, 1}, {9, {1440, -200, 1280, 800}, 1.5}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(screens[i]->deviceDescription().screenNumber, expected[i].id) << i;
    EXPECT_EQ(screens[i]->frame(), expected[i].frame) << i;
    EXPECT_EQ(screens[i]->backingScaleFactor(), expected[i].scale) << i;
  }
}

TEST(Screens, MainScreenIsTheKeyWindowsScreenElseTheFirst) {
  vt::test::configure(kThreeScreens);
  // There is no key window yet, so the first screen of the list is the answer.
  EXPECT_EQ(os::Screen::mainScreen()->deviceDescription().screenNumber, 3u);
  // Mostly on the screen above the main one.
  auto w = os::Window::create({100, 850, 400, 300}, os::WindowStyle::Titled, os::BackingStore::Buffered, false);
  w->makeKeyAndOrderFront();
  // The main screen ends at y 900 and the window begins at 850, so only its lowest 50 points lie
  // there and the rest is on display 7.
  EXPECT_EQ(w->screen()->deviceDescription().screenNumber, 7u);
  EXPECT_EQ(os::Screen::mainScreen()->deviceDescription().screenNumber, 7u);
  // Ordering the window out leaves no key window, which brings the main screen back to the first
  // one.
  w->orderOut();
  EXPECT_EQ(os::Screen::mainScreen()->deviceDescription().screenNumber, 3u);
}

TEST(Screens, WindowOffEveryScreenBelongsToTheScreenItWasMadeFor) {
  vt::test::configure(kThreeScreens);
  auto side = os::Screen::screens()[2];
  // The position is far off on purpose: the rightmost screen ends at x = 1440 + 1280 = 2720. No
  // screen holds a part of the window, so the screen passed here decides.
  auto w = os::Window::create({5000, 5000, 100, 100}, 0, os::BackingStore::Buffered, false, side);
  EXPECT_EQ(w->screen()->deviceDescription().screenNumber, 9u);
  // With no screen given, the window falls to the first one, display 3.
  auto plain = os::Window::create({5000, 5000, 100, 100}, 0, os::BackingStore::Buffered, false);
  EXPECT_EQ(plain->screen()->deviceDescription().screenNumber, 3u);
}

TEST(Screens, ContentRectIsRelativeToTheScreenItIsMadeOn) {
  vt::test::configure(kThreeScreens);
  auto screens = os::Screen::screens();
  // The screen's origin is added to the rectangle: on display 7 it gives (10 - 200, 20 + 900) =
  // (-190, 920), on display 9 (10 + 1440, 20 - 200) = (1450, -180). No screen gives the same as
  // the main one, whose origin is (0, 0). Style 0 has no title bar, so frame and content rectangle
  // are equal.
  const struct {
    size_t screen; // index in screens(), or 3 for none
    Rect frame;
  } cases[] = {{3, {10, 20, 300, 200}}, {0, {10, 20, 300, 200}}, {1, {-190, 920, 300, 200}}, {2, {1450, -180, 300, 200}}};
  for (const auto &c : cases) {
    auto w = os::Window::create({10, 20, 300, 200}, 0, os::BackingStore::Buffered, false,
                                c.screen < screens.size() ? screens[c.screen] : nullptr);
    EXPECT_EQ(w->frame(), c.frame) << c.screen;
  }
}

TEST(Screens, DetachedScreenKeepsItsFrame) {
  vt::test::configure(kThreeScreens);
  // This pointer is held across the new configuration, in which display 7 no longer occurs.
  auto above = os::Screen::screens()[1];
  vt::test::configure(R"({"screens": [{"displayID": 3, "bounds": [0, 0, 1000, 700], "scale": 1}]})");
  // The y of 900 came from the old main screen's height. It is not worked out again with the new
  // height of 700.
  EXPECT_EQ(above->frame(), (Rect{-200, 900, 1920, 1080})) << "as listed";
  EXPECT_EQ(os::Screen::screens()[0]->frame(), (Rect{0, 0, 1000, 700})) << "followed";
}

TEST(Screens, CenterPutsTheWindowMidwayAcrossAndAboveTheMiddle) {
  vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 1440, 900], "scale": 2}]})");
  auto w = os::Window::create({0, 0, 560, 416}, os::WindowStyle::Titled | os::WindowStyle::FullSizeContentView,
                              os::BackingStore::Buffered, false);
  w->center();
  // Half of the free width lies on each side: (1440 - 560) / 2 = 440.
  EXPECT_EQ(w->frame().minX(), 440);
  // The screen's middle is at y = 450. The test asks only that the window's middle lies above it
  // and its top edge still on the screen, and leaves the exact height open.
  EXPECT_GT(w->frame().midY(), 450);
  EXPECT_LE(w->frame().maxY(), 900);
}

} // namespace
