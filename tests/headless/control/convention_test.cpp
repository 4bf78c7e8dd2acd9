// One convention in the control API: screens by index as listed, and every
// window's frame also in the global display space that the mouse and
// vtos_place_window take.
#include <gtest/gtest.h>

#include "os/window.h"
#include "support/desk.h"
#include "support/host.h"
#include "vtos.h"

namespace {

using nlohmann::json;

TEST(Convention, AWindowsDisplayFrameIsWhereThePointerFindsIt) {
  // The main screen is listed second; the other lies above and to its left.
  vt::test::configure(R"({"screens": [{"displayID": 2, "bounds": [-1000, -600, 1000, 600], "scale": 1},
                                      {"displayID": 1, "bounds": [0, 0, 1440, 900], "scale": 2}]})");
  int32_t other = vtos_place_window(-900, -500, 300, 200, 0);
  ASSERT_GT(other, 0);
  auto placed = vt::test::windowById(other);
  EXPECT_EQ(placed["displayFrame"], (json{-900, -500, 300, 200}));
  EXPECT_EQ(placed["frame"], (json{-900, 1200, 300, 200})); // y up from the main screen's bottom
  EXPECT_EQ(placed["screen"], 1);

  auto window = os::Window::create({100, 50, 400, 300}, os::WindowStyle::Borderless, os::BackingStore::Buffered, false);
  window->orderFrontRegardless();
  auto library = vt::test::windowById(window->windowNumber());
  EXPECT_EQ(library["frame"], (json{100, 50, 400, 300}));
  EXPECT_EQ(library["displayFrame"], (json{100, 550, 400, 300}));
  EXPECT_EQ(library["screen"], 0);

  // A click at the centre of the display frame reaches the window.
  auto f = placed["displayFrame"];
  vt::test::runHost(
      [&] { vtos_click(f[0].get<double>() + f[2].get<double>() / 2, f[1].get<double>() + f[3].get<double>() / 2); });
  EXPECT_EQ(vtos_window_clicks(other), 1);
  window->close();
}

} // namespace
