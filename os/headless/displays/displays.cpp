/*
 * Answers display queries from the headless configuration. The lookups take a fresh copy from
 * Configuration on every call and keep nothing in between, so a change shows at the next call, and
 * two calls in a row may see different configurations. An id that no screen has gives an empty or
 * zero answer, not an error.
 */
#include "os/displays.h"

#include <strings.h>

#include "config/configuration.h"

namespace os::displays {

gfx::Rect bounds(DisplayID display) {
  auto screen = headless::Configuration::shared().screen(display);
  return screen ? screen->bounds : gfx::Rect{};
}

std::shared_ptr<DisplayMode> copyDisplayMode(DisplayID display) {
  auto screen = headless::Configuration::shared().screen(display);
  // Null covers both an unknown display and one configured with an unreadable mode.
  if (!screen || !screen->modeReadable) return nullptr;
  return std::make_shared<DisplayMode>(DisplayMode{screen->pixelWidth(), screen->pixelHeight()});
}

// As on a high-resolution display, the display reports its size in points.
int64_t pixelsWide(DisplayID display) {
  auto screen = headless::Configuration::shared().screen(display);
  return screen ? static_cast<int64_t>(screen->bounds.width()) : 0;
}

int64_t pixelsHigh(DisplayID display) {
  auto screen = headless::Configuration::shared().screen(display);
  return screen ? static_cast<int64_t>(screen->bounds.height()) : 0;
}

std::string uuid(DisplayID display) {
  auto screen = headless::Configuration::shared().screen(display);
  return screen ? screen->uuidText() : std::string();
}

// Compares without regard to case, also against UUIDs derived from the id. The first match in
// configured order wins; 0 means none.
DisplayID displayIDForUUID(const std::string &text) {
  for (const auto &s : headless::Configuration::shared().config().screens)
    if (strcasecmp(s.uuidText().c_str(), text.c_str()) == 0) return s.displayID;
  return 0;
}

std::vector<DisplayID> activeDisplays() {
  std::vector<DisplayID> ids;
  for (const auto &s : headless::Configuration::shared().config().screens) ids.push_back(s.displayID);
  return ids;
}

// Above every other level the desktop knows (the screen saver's is 1000).
int32_t shieldingWindowLevel() { return 2147483630; }

} // namespace os::displays
