// One convention in the control API: screens by index as listed, and every
// window's frame also in the global display space that the mouse and
// vtos_place_window take.
#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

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

// The flat colour of the window `id` as listed, and the capture view's
// pixel (BGRA) at the window's centre on screen 0.
std::pair<json, std::array<int, 3>> colourOf(int32_t id) {
  auto listed = vt::test::windowById(id);
  int32_t w = 0, h = 0;
  EXPECT_EQ(vtos_read_pixels(0, 1, nullptr, 0, &w, &h), -1); // the size only
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
  EXPECT_EQ(vtos_read_pixels(0, 1, pixels.data(), static_cast<int64_t>(pixels.size()), &w, &h), 0);
  auto f = listed["displayFrame"];
  size_t at = (static_cast<size_t>(f[1].get<double>() + f[3].get<double>() / 2) * w +
               static_cast<size_t>(f[0].get<double>() + f[2].get<double>() / 2)) * 4;
  return {listed["backgroundColor"], {pixels[at + 2], pixels[at + 1], pixels[at]}};
}

TEST(Convention, AnOtherApplicationsWindowTakesANewColourAndOnlyItself) {
  vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 400, 300], "scale": 1}]})");
  int32_t first = vtos_place_window(20, 20, 100, 80, 0), second = vtos_place_window(200, 20, 100, 80, 0);
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  auto firstBefore = colourOf(first);

  EXPECT_EQ(vtos_set_window_color(second, 0, 0, 90 / 255.0), 0);
  EXPECT_EQ(colourOf(second).second, (std::array<int, 3>{0, 0, 90}));
  EXPECT_EQ(colourOf(first), firstBefore);
  // Components outside 0…1 are clamped.
  EXPECT_EQ(vtos_set_window_color(second, 2, -1, 1), 0);
  EXPECT_EQ(colourOf(second).second, (std::array<int, 3>{255, 0, 255}));

  // Only other applications' windows: not one of the library's, not an unknown id.
  auto own = os::Window::create({0, 0, 50, 50}, os::WindowStyle::Borderless, os::BackingStore::Buffered, false);
  own->orderFrontRegardless();
  EXPECT_EQ(vtos_set_window_color(static_cast<int32_t>(own->windowNumber()), 1, 0, 0), -1);
  EXPECT_EQ(vtos_set_window_color(999999, 1, 0, 0), -1);
  own->close();
}

} // namespace
