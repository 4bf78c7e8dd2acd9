// Each screen's desktop picture: read from and set into the configuration
// the compositor draws from, kept across processes when asked to.
#include "workspace/pictures.h"

#include <mutex>

#include "app/violations.h"
#include "config/configuration.h"
#include "config/crashpoint.h"
#include "os/gfx.h"
#include "workspace/keptpictures.h"

namespace headless {

namespace {

// A picture set here is checked by decoding it, then goes to the shared configuration, then its
// options into a per-display map, and last its path to the kept file. Reading the URL back asks
// the configuration, while reading the options asks the map, which starts empty in each process.
std::mutex &optionsMutex() {
  static auto *mutex = new std::mutex; // never destroyed
  return *mutex;
}
// Callers hold optionsMutex() for as long as they use the returned reference.
std::map<os::displays::DisplayID, os::Workspace::DesktopImageOptions> &options() {
  static auto *byDisplay = new std::map<os::displays::DisplayID, os::Workspace::DesktopImageOptions>;
  return *byDisplay;
}

// Answers false so that a caller can refuse in one return statement; a null `error` drops the
// reason.
bool fail(std::string *error, const std::string &reason) {
  if (error) *error = reason;
  return false;
}

} // namespace

// Returns a copy made under the lock, and looks up with find so that asking adds no entry.
os::Workspace::DesktopImageOptions desktopPictureOptions(os::displays::DisplayID display) {
  std::lock_guard lock(optionsMutex());
  auto it = options().find(display);
  return it == options().end() ? os::Workspace::DesktopImageOptions{} : it->second;
}

} // namespace headless

namespace os {

// An unknown screen and one with an empty picture path both give nullopt.
std::optional<URL> Workspace::desktopImageURL(const Screen &screen) const {
  headless::MainThreadOnly check;
  auto config = headless::Configuration::shared().screen(screen.deviceDescription().screenNumber);
  if (!config || config->desktopPicture.empty()) return std::nullopt;
  return URL::fileURLWithPath(config->desktopPicture);
}

Workspace::DesktopImageOptions Workspace::desktopImageOptions(const Screen &screen) const {
  headless::MainThreadOnly check;
  return headless::desktopPictureOptions(screen.deviceDescription().screenNumber);
}

bool Workspace::setDesktopImageURL(const URL &url, const Screen &screen, const DesktopImageOptions &options,
                                   std::string *error) {
  headless::MainThreadOnly check;
  if (!url.isFileURL()) return headless::fail(error, "not a file URL: " + url.absoluteString());
  std::string path = url.path();
  auto picture = gfx::Image::fromFile(path);
  if (!picture || picture->size().width <= 0 || picture->size().height <= 0)
    return headless::fail(error, "missing or not a readable picture: " + path);
  auto display = screen.deviceDescription().screenNumber;
  // Comes before the map and the kept file, so a refused display leaves both as they were.
  if (!headless::Configuration::shared().setDesktopPicture(display, path, options))
    return headless::fail(error, "the screen is not attached");
  {
    // The block releases the lock before the file is written, so readers of the options don't wait
    // for that.
    std::lock_guard lock(headless::optionsMutex());
    headless::options()[display] = options;
  }
  headless::keepDesktopPicture(display, path);
  headless::crashPoint("workspace.killAfterPicture");
  return true;
}

} // namespace os
