// Watching the headless desktop from tests: window lists and view trees, and
// the pixels of the screens' local and capture views.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vt::test {

// vtos_windows_json, parsed.
nlohmann::json windowsJson();
// The window with that id, or null.
nlohmann::json windowById(int64_t id);
// The ids of the shown windows, front to back.
std::vector<int64_t> shownIds();

// Views of a tree (depth first, in order) that satisfy `match`.
std::vector<nlohmann::json> findViews(const nlohmann::json &tree, const std::function<bool(const nlohmann::json &)> &match);
// The first view of the tree of that class, or null.
nlohmann::json viewOfClass(const nlohmann::json &tree, const std::string &className);
// The first text field or button whose text or title is `text`, or null.
nlohmann::json viewWithText(const nlohmann::json &tree, const std::string &text);

struct Rgba {
  int r = 0, g = 0, b = 0, a = 0;
};
std::ostream &operator<<(std::ostream &out, const Rgba &p);
::testing::AssertionResult near(const Rgba &actual, const Rgba &expected, int tolerance = 2);

// One view of one screen as pixels.
struct ScreenShot {
  int32_t width = 0, height = 0;
  double scale = 1;
  double originX = 0, originY = 0; // the screen's bounds in the global space
  std::vector<uint8_t> pixels;     // BGRA, top row first

  // The pixel under a point of the global display space.
  Rgba at(double x, double y) const;
};
// Screen `screen` (index in the desktop's screen list), view 0 local, 1 capture.
ScreenShot screenShot(int32_t screen, int32_t view);

} // namespace vt::test
