/*
 * Turns what the desktop reports into values a test can compare. Window queries each fetch a new
 * JSON list, so a result is a snapshot that later changes do not reach. The view searches share
 * one recursive walk and work on copies of the tree's nodes. For pixels, screenShot copies a whole
 * view together with its origin and scale, and at() uses these to turn a global point into a
 * pixel.
 */
#include "support/desk.h"

#include <cmath>

#include "os/displays.h"
#include "os/screen.h"
#include "vtos.h"

namespace vt::test {

using nlohmann::json;

json windowsJson() {
  char *text = vtos_windows_json();
  auto j = json::parse(text);
  vtos_free(text);
  return j;
}

json windowById(int64_t id) {
  for (auto &w : windowsJson())
    if (w["id"] == id) return w;
  return nullptr;
}

std::vector<int64_t> shownIds() {
  std::vector<int64_t> ids;
  for (auto &w : windowsJson())
    if (w["visible"].get<bool>()) ids.push_back(w["id"].get<int64_t>());
  return ids;
}

std::vector<json> findViews(const json &tree, const std::function<bool(const json &)> &match) {
  std::vector<json> found;
  std::function<void(const json &)> walk = [&](const json &v) {
    if (v.is_null()) return;
    if (match(v)) found.push_back(v);
    // The tree is const, so a lookup cannot add a missing key: each view must carry "subviews",
    // even if it is empty.
    for (const auto &sub : v["subviews"]) walk(sub);
  };
  walk(tree);
  return found;
}

json viewOfClass(const json &tree, const std::string &className) {
  auto found = findViews(tree, [&](const json &v) { return v["class"] == className; });
  return found.empty() ? json() : found.front();
}

json viewWithText(const json &tree, const std::string &text) {
  auto found = findViews(tree, [&](const json &v) {
    // contains() comes first because operator[] on a const object requires the key to exist.
    return (v.contains("text") && v["text"] == text) || (v.contains("title") && v["title"] == text);
  });
  return found.empty() ? json() : found.front();
}

std::ostream &operator<<(std::ostream &out, const Rgba &p) {
  return out << "(r " << p.r << ", g " << p.g << ", b " << p.b << ", a " << p.a << ")";
}

::testing::AssertionResult near(const Rgba &actual, const Rgba &expected, int tolerance) {
  if (std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
      std::abs(actual.b - expected.b) <= tolerance && std::abs(actual.a - expected.a) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual << " is not within " << tolerance << " of " << expected;
}

Rgba ScreenShot::at(double x, double y) const {
  // With origin 0 and scale 2, x = 100.25 gives column 200 and x = 99.75 gives 199. A plain cast
  // would round -0.5 up to 0 and let a point left of the screen pass the range check; floor makes
  // it -1.
  auto col = static_cast<int64_t>(std::floor((x - originX) * scale));
  auto row = static_cast<int64_t>(std::floor((y - originY) * scale));
  if (col < 0 || row < 0 || col >= width || row >= height) {
    ADD_FAILURE() << "(" << x << ", " << y << ") lies outside the screen";
    return {};
  }
  const uint8_t *p = &pixels[static_cast<size_t>((row * width + col) * 4)];
  return {p[2], p[1], p[0], p[3]};
}

ScreenShot screenShot(int32_t screen, int32_t view) {
  ScreenShot shot;
  auto screens = os::Screen::screens();
  if (screen < 0 || static_cast<size_t>(screen) >= screens.size()) {
    ADD_FAILURE() << "no screen " << screen;
    return shot;
  }
  auto bounds = os::displays::bounds(screens[static_cast<size_t>(screen)]->deviceDescription().screenNumber);
  shot.originX = bounds.minX();
  shot.originY = bounds.minY();
  // The first call passes no buffer and only learns the size; the second fills the buffer made
  // from it.
  vtos_read_pixels(screen, view, nullptr, 0, &shot.width, &shot.height);
  shot.pixels.resize(static_cast<size_t>(shot.width) * static_cast<size_t>(shot.height) * 4);
  EXPECT_EQ(vtos_read_pixels(screen, view, shot.pixels.data(), static_cast<int64_t>(shot.pixels.size()), &shot.width,
                             &shot.height),
            0);
  // Pixels per point: 1600 pixels across bounds 800 wide give 2.
  shot.scale = bounds.width() > 0 ? shot.width / bounds.width() : 1;
  return shot;
}

} // namespace vt::test
