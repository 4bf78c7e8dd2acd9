// The desktop's configuration reader, as the file at start-up and
// vtos_configure use it: any bytes are either refused with a member and a
// reason, or read into a configuration that a display arrangement can have.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "check.h"
#include "config/configuration.h"

namespace {

// Ends the process at the first broken rule. An empty list of screens passes.
void requireSound(const headless::Config &config) {
  const auto &screens = config.screens;
  for (size_t i = 0; i < screens.size(); ++i) {
    const auto &s = screens[i];
    fuzz::require(s.displayID != 0, "display ids are above 0");
    fuzz::require(std::isfinite(s.bounds.minX()) && std::isfinite(s.bounds.minY()), "origins are finite");
    // Written as what must hold, so a NaN side fails too.
    fuzz::require(s.bounds.width() > 0 && s.bounds.height() > 0, "sides are above 0");
    fuzz::require(s.scale >= 0.5 && s.scale <= 4, "scales are within 0.5…4");
    // The limit is on pixels, not on the side alone: 10000 wide is within it at scale 1 but not at
    // scale 2.
    fuzz::require(s.pixelWidth() >= 1 && s.pixelWidth() <= 16384, "pixel widths are within 1…16384");
    fuzz::require(s.pixelHeight() >= 1 && s.pixelHeight() <= 16384, "pixel heights are within 1…16384");
    // Looking only at earlier screens compares each pair once.
    for (size_t j = 0; j < i; ++j) {
      fuzz::require(screens[j].displayID != s.displayID, "display ids are unique");
      fuzz::require(!overlaps(screens[j].bounds, s.bounds), "screens do not overlap");
    }
  }
}

// Compares more than the screens, and the screens in order, with exact equality of their numbers.
// A member added to the configuration is checked for repeatability only once it is compared here.
bool sameScreens(const headless::Config &a, const headless::Config &b) {
  if (a.screens.size() != b.screens.size()) return false;
  for (size_t i = 0; i < a.screens.size(); ++i) {
    const auto &x = a.screens[i], &y = b.screens[i];
    if (x.displayID != y.displayID || !(x.bounds == y.bounds) || x.scale != y.scale ||
        x.desktopPicture != y.desktopPicture || x.modeReadable != y.modeReadable || x.numbered != y.numbered)
      return false;
  }
  // The has_value comparison comes before the last line, so when `a` has a user, `b` has one to
  // read as well.
  return a.screenRecording == b.screenRecording && a.accessibility == b.accessibility && a.bundle == b.bundle &&
         a.captureHonoursSharingNone == b.captureHonoursSharingNone &&
         a.consoleUser.has_value() == b.consoleUser.has_value() &&
         (!a.consoleUser || (a.consoleUser->name == b.consoleUser->name && a.consoleUser->uid == b.consoleUser->uid));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The size is passed along because the input has no terminator and may hold zero bytes, which
  // stay in the text.
  std::string text(reinterpret_cast<const char *>(data), size);
  const headless::Config defaults;
  std::string refusal;
  auto read = headless::readConfiguration(text, defaults, refusal);
  if (!read) {
    // Both parts must have text: "a: b" passes, while ": b" and "a: " do not.
    size_t colon = refusal.find(": ");
    fuzz::require(colon != std::string::npos && colon > 0 && colon + 2 < refusal.size(),
                  "a refusal names the member and the reason");
    // Taking each byte as unsigned matters: where char is signed, the bytes of a non-ASCII letter
    // would be negative and count as control characters.
    fuzz::require(std::none_of(refusal.begin(), refusal.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }),
                  "a refusal is one line of text");
    fuzz::require(fuzz::wellFormed(refusal), "a refusal is well-formed UTF-8");
    // A proper refusal is a good outcome, so the run ends normally.
    return 0;
  }
  requireSound(*read);
  // Applied again over what it made, a configuration changes nothing.
  std::string again;
  // The base is now the first result instead of the defaults, so a member that added to its base
  // rather than replacing it would show as a difference.
  auto twice = headless::readConfiguration(text, *read, again);
  fuzz::require(twice.has_value(), "a configuration read once reads again");
  fuzz::require(sameScreens(*read, *twice), "a configuration applied twice gives the same");
  return 0;
}
