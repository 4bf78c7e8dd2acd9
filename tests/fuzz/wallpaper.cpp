// The wallpaper restore file, read by a restore: whatever it holds, nothing
// throws, a screen only ever gets back a picture the file names for it, and
// a file that gives nothing to restore stays as it was or is moved aside. A restore that used
// records leaves exactly the records of screens not attached, or no file.
//
// Two screens (display numbers 1 and 2) show pictures of their own before
// each input. "%F" in an input stands for the folder that holds pictures
// a.png, b.png and c.svg, so that inputs can name files that exist.
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <strings.h>

#include <nlohmann/json.hpp>

#include "check.h"
#include "config/configuration.h"
#include "drawing/pngfile.h"
#include "os/displays.h"
#include "os/files.h"
#include "os/gfx.h"
#include "os/screen.h"
#include "os/workspace.h"
#include "privacy/WallpaperHider.h"

namespace {

std::string folder; // the pictures; also the home folder

const std::map<os::displays::DisplayID, std::string> &before() {
  static const std::map<os::displays::DisplayID, std::string> pictures{{1, folder + "/a.png"}, {2, folder + "/b.png"}};
  return pictures;
}

std::string restoreFile() { return vt::WallpaperHider::shared().appSupport() + "/wallpaper-restore.json"; }

std::string replaced(std::string text, const std::string &from, const std::string &to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The records as a restore may use them, key to picture: nothing when the
// file gives none. A record is a picture under a display number ("7", as an
// earlier version wrote it) or {"picture", "options"} under a display UUID.
std::optional<std::map<std::string, std::string>> records(const std::string &text) {
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object() || j.empty()) return std::nullopt;
  std::map<std::string, std::string> out;
  for (const auto &[name, value] : j.items()) {
    if (value.is_string()) {
      bool number = !name.empty() && name.size() <= 10 && name.find_first_not_of("0123456789") == std::string::npos &&
                    (name.size() == 1 || name.front() != '0') && std::stoull(name) <= UINT32_MAX;
      if (!number) return std::nullopt;
      out[name] = value.get<std::string>();
      continue;
    }
    if (!value.is_object() || name.empty() || name.front() == '#') return std::nullopt;
    auto picture = value.find("picture");
    if (picture == value.end() || !picture->is_string()) return std::nullopt;
    if (auto options = value.find("options"); options != value.end()) {
      if (!options->is_object()) return std::nullopt;
      for (const auto &[option, setting] : options->items())
        if (!setting.is_string()) return std::nullopt;
    }
    out[name] = picture->get<std::string>();
  }
  return out;
}

std::string shownOn(const os::Screen &screen) {
  auto url = os::Workspace::sharedWorkspace()->desktopImageURL(screen);
  return url ? url->path() : std::string();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  folder = fuzz::ownFolder("vt-fuzz-wallpaper");
  setenv("HOME", folder.c_str(), 1);
  unsetenv("VT_HEADLESS_STATE");
  const uint8_t pixels[16] = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255};
  for (const char *file : {"/a.png", "/b.png", "/d.png"})
    fuzz::require(headless::writePNG(folder + file, 2, 2, 8, pixels), "pictures for the screens");
  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><rect width="4" height="4"/></svg>)";
  fuzz::require(os::files::writeFile(folder + "/c.svg", std::vector<uint8_t>(svg.begin(), svg.end())), "an SVG picture");
  fuzz::require(headless::Configuration::shared().configure(
                    R"({"screens": [{"displayID": 1, "bounds": [0, 0, 64, 40], "scale": 1},
                                    {"displayID": 2, "bounds": [64, 0, 64, 40], "scale": 1}]})"),
                "two screens");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  for (const auto &[id, path] : before())
    fuzz::require(headless::Configuration::shared().setDesktopPicture(id, path), "each screen shows its own");
  std::string text = replaced(std::string(reinterpret_cast<const char *>(data), size), "%F", folder);
  fuzz::require(os::files::writeFile(restoreFile(), std::vector<uint8_t>(text.begin(), text.end())),
                "the restore file is written");

  vt::WallpaperHider::shared().restoreFromDisk(); // an exception ends the run here

  auto named = records(text);
  auto left = os::files::readFile(restoreFile());
  if (!named) {
    // The empty object stays; anything unusable is moved aside as it was.
    auto aside = os::files::readFile(restoreFile() + ".unusable");
    bool stayed = left && std::string(left->begin(), left->end()) == text;
    bool setAside = !left && aside && std::string(aside->begin(), aside->end()) == text;
    fuzz::require(stayed || setAside, "a file with no records stays as it was, or is moved aside whole");
  }
  std::map<std::string, std::string> remaining = named ? *named : std::map<std::string, std::string>{};
  for (const auto &screen : os::Screen::screens()) {
    auto number = std::to_string(screen->deviceDescription().screenNumber);
    auto uuid = os::displays::uuid(screen->deviceDescription().screenNumber);
    std::string shown = shownOn(*screen);
    std::string own = before().at(screen->deviceDescription().screenNumber);
    if (shown != own) {
      bool named_ = named && ((named->count(uuid) && named->at(uuid) == shown) ||
                              (named->count(number) && named->at(number) == shown));
      fuzz::require(named_, "a screen gets back only the picture the file names for it");
    }
    remaining.erase(number);
    // The UUID's record is found in any case of its letters.
    for (auto it = remaining.begin(); it != remaining.end();)
      it = strcasecmp(it->first.c_str(), uuid.c_str()) == 0 ? remaining.erase(it) : std::next(it);
  }
  if (named) {
    if (remaining.empty()) {
      fuzz::require(!left, "a restore that used every record removes the file");
    } else {
      fuzz::require(left.has_value(), "records of screens not attached stay in the file");
      fuzz::require(records(std::string(left->begin(), left->end())) == remaining,
                    "exactly the records of screens not attached stay");
    }
  }
  os::files::removeItem(restoreFile());
  os::files::removeItem(restoreFile() + ".unusable");
  return 0;
}
