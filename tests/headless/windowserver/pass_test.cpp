// The display pass with the stacking order unchanged: only the windows that
// changed are looked at, and what the screens show follows them all the same,
// whether a window is recoloured or moved.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "os/window.h"
#include "support/desk.h"
#include "support/host.h"

namespace {

using os::gfx::Color;
using vt::test::near;
using vt::test::onMain;
using vt::test::Rgba;

std::shared_ptr<os::Window> colourWindow(os::gfx::Rect frame, Color color) {
  auto w = os::Window::create(frame, os::WindowStyle::Borderless, os::BackingStore::Buffered, false);
  w->setBackgroundColor(color);
  w->setHasShadow(false);
  w->orderFrontRegardless();
  return w;
}

const Rgba red{200, 0, 0, 255}, green{0, 200, 0, 255}, blue{0, 0, 200, 255};
Color colour(const Rgba &c) { return Color::sRGB(c.r / 255.0, c.g / 255.0, c.b / 255.0, 1); }

// Three windows in a row, among 300 small ones elsewhere; the middle one is
// recoloured, then moved twice, each time with no window ordered: both
// views show it where it is and the desktop where it was.
TEST(DisplayPass, AWindowChangedOrMovedWithTheOrderKeptShowsWhereItIs) {
  vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 1440, 900], "scale": 1}]})");
  vt::test::runHost([] {
    std::vector<std::shared_ptr<os::Window>> windows;
    onMain([&] {
      for (int i = 0; i < 300; ++i) // global y 700..
        windows.push_back(colourWindow({4.0 + 24 * (i % 50), 4.0 + 24 * (i / 50), 20, 20}, colour(green)));
      // Global (100, 100), (400, 100), (700, 100): window y = 900 - 100 - 100.
      for (int i = 0; i < 3; ++i) windows.push_back(colourWindow({100.0 + 300 * i, 700, 200, 100}, colour(red)));
    });
    auto &middle = windows[301];
    auto desktop = [](int view) { return vt::test::screenShot(0, view).at(1300, 500); };
    for (int view : {0, 1}) EXPECT_TRUE(near(vt::test::screenShot(0, view).at(500, 150), red)) << view;

    onMain([&] { middle->setBackgroundColor(colour(blue)); });
    for (int view : {0, 1}) {
      auto shot = vt::test::screenShot(0, view);
      EXPECT_TRUE(near(shot.at(500, 150), blue)) << view;
      EXPECT_TRUE(near(shot.at(200, 150), red)) << view << ": the others as they were";
    }

    onMain([&] { middle->setFrame({400, 300, 200, 100}, true); }); // global (400, 500)
    for (int view : {0, 1}) {
      auto shot = vt::test::screenShot(0, view);
      EXPECT_TRUE(near(shot.at(500, 550), blue)) << view << ": where it went";
      EXPECT_TRUE(near(shot.at(500, 150), desktop(view))) << view << ": where it was";
    }

    onMain([&] { middle->setFrame({1000, 300, 200, 100}, true); }); // global (1000, 500)
    for (int view : {0, 1}) {
      auto shot = vt::test::screenShot(0, view);
      EXPECT_TRUE(near(shot.at(1100, 550), blue)) << view << ": where it went";
      EXPECT_TRUE(near(shot.at(500, 550), desktop(view))) << view << ": where it was";
      EXPECT_TRUE(near(shot.at(800, 150), red)) << view;
    }
    onMain([&] {
      for (auto &w : windows) w->close();
      windows.clear();
    });
  });
}

} // namespace
