#include "privacy/WallpaperHider.h"

#include <cstdint>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "frame/Post.h"
#include "os/displays.h"
#include "os/files.h"
#include "os/gfx.h"
#include "os/screen.h"
#include "os/workspace.h"

namespace vt {

namespace {

const char *const kSupportFolder = "Library/Application Support/VeltraneHost";
const char *const kSolidName = "vt-wallpaper-solid.png";
const char *const kRestoreName = "wallpaper-restore.json";

// The screen's display number; 0 for a screen that reports none.
os::displays::DisplayID numberOf(const os::Screen &screen) {
  auto description = screen.deviceDescription();
  return description.hasScreenNumber ? description.screenNumber : 0;
}

// The key of the screen's record: its display's UUID; for a display without
// one (no number, or unknown), "#<number>".
std::string keyOf(os::displays::DisplayID number) {
  auto uuid = number ? os::displays::uuid(number) : std::string();
  return uuid.empty() ? "#" + std::to_string(number) : uuid;
}

// The display number an earlier version's key names ("7", as std::to_string
// wrote it), if it is one.
std::optional<os::displays::DisplayID> numberKey(const std::string &key) {
  if (key.empty() || key.size() > 10 || key.find_first_not_of("0123456789") != std::string::npos ||
      (key.size() > 1 && key.front() == '0'))
    return std::nullopt;
  auto value = std::stoull(key);
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<os::displays::DisplayID>(value);
}

std::vector<uint8_t> solidPNG() {
  const os::gfx::Size size{32, 32};
  auto bitmap = os::gfx::BitmapContext::create(size, 1);
  if (!bitmap) return {};
  {
    os::gfx::Context::Scope scope(bitmap.get());
    os::gfx::Path::rect({{0, 0}, size}).fill(os::gfx::Color::sRGB(11 / 255.0, 16 / 255.0, 32 / 255.0, 1.0));
  }
  const uint8_t *pixels = bitmap->pixels();
  std::vector<uint8_t> packed;
  for (int64_t row = 0; row < bitmap->pixelHeight(); ++row)
    packed.insert(packed.end(), pixels + row * bitmap->stride(), pixels + row * bitmap->stride() + bitmap->pixelWidth() * 4);
  auto image = os::gfx::Image::fromBGRA(bitmap->pixelWidth(), bitmap->pixelHeight(), std::move(packed), size);
  return image ? image->pngData(1) : std::vector<uint8_t>{};
}

} // namespace

WallpaperHider &WallpaperHider::shared() {
  static auto *hider = new WallpaperHider; // never destroyed
  return *hider;
}

std::string WallpaperHider::appSupport() {
  std::string folder = os::files::homeDirectory() + "/" + kSupportFolder;
  os::files::createDirectory(folder, true);
  return folder;
}

std::string WallpaperHider::restoreFile() { return appSupport() + "/" + kRestoreName; }

std::optional<std::string> WallpaperHider::ensureSolidImage() {
  std::string path = appSupport() + "/" + kSolidName;
  // A picture the platform cannot read (say one cut short when a process was
  // killed while writing it) would leave the screens as they are: it counts
  // as missing and is made again.
  auto readable = [&] { return os::gfx::Image::fromFile(path) != nullptr; };
  if (os::files::fileExists(path) && readable()) return path;
  auto png = solidPNG();
  if (png.empty()) return std::nullopt;
  os::files::writeFile(path, png, os::files::Write::Atomically);
  if (os::files::fileExists(path) && readable()) return path;
  return std::nullopt;
}

void WallpaperHider::set(bool hide) {
  if (hide)
    this->hide();
  else
    restoreFromDisk();
}

// The records are merged and saved before any screen changes, so that a
// crash or a full disk can never leave a screen hidden whose picture is not
// on record.
void WallpaperHider::hide() {
  auto solid = ensureSolidImage();
  if (!solid) return;
  const std::string marker = os::URL::fileURLWithPath(*solid).lastPathComponent();
  auto workspace = os::Workspace::sharedWorkspace();

  std::vector<std::shared_ptr<os::Screen>> toChange;
  Records fresh;
  for (const auto &screen : os::Screen::screens()) {
    auto url = workspace->desktopImageURL(*screen);
    if (!url) continue;
    if (url->lastPathComponent() != marker)
      fresh[keyOf(numberOf(*screen))] = {url->path(), workspace->desktopImageOptions(*screen)};
    toChange.push_back(screen);
  }

  if (!fresh.empty()) {
    Records merged = readRecords();
    for (const auto &[key, record] : fresh) merged.try_emplace(key, record); // the file's older records win
    if (!writeRecords(merged)) return;
  }

  auto solidURL = os::URL::fileURLWithPath(*solid);
  for (const auto &screen : toChange) workspace->setDesktopImageURL(solidURL, *screen, {});
}

void WallpaperHider::restoreFromDisk() {
  Records records = readRecords();
  if (records.empty()) return;
  std::map<std::string, std::shared_ptr<os::Screen>> attached;
  for (const auto &screen : os::Screen::screens()) attached[keyOf(numberOf(*screen))] = screen; // the later one wins

  auto workspace = os::Workspace::sharedWorkspace();
  Records remaining;
  for (const auto &[key, record] : records) {
    auto it = attached.find(key);
    if (it == attached.end()) {
      remaining.emplace(key, record);
      continue;
    }
    // Only an absolute path names a picture: a relative one would be taken
    // from wherever the host happens to run. Used up either way.
    const auto &path = record.picture;
    if (!path.empty() && path.front() == '/')
      workspace->setDesktopImageURL(os::URL::fileURLWithPath(path), *it->second, record.options);
  }
  if (remaining.empty())
    os::files::removeItem(restoreFile());
  else
    writeRecords(remaining);
}

void WallpaperHider::repairLeftover() {
  postToMain([this] { restoreFromDisk(); });
}

WallpaperHider::Records WallpaperHider::readRecords() {
  auto bytes = os::files::readFile(restoreFile());
  if (!bytes) return {};
  return parseRecords(std::string(bytes->begin(), bytes->end()));
}

// Each member is a display's record: {"picture": path, "options": {name:
// text}} under its UUID, or, as an earlier version wrote it, the picture's
// path under the display's number.
WallpaperHider::Records WallpaperHider::parseRecords(const std::string &text) {
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return {};
  Records records, legacy;
  for (const auto &[name, value] : j.items()) {
    if (value.is_string()) {
      auto number = numberKey(name);
      if (!number) return {};
      legacy[keyOf(*number)] = {value.get<std::string>(), {}};
      continue;
    }
    if (!value.is_object() || name.empty() || name.front() == '#') return {};
    auto picture = value.find("picture");
    if (picture == value.end() || !picture->is_string()) return {};
    Record record{picture->get<std::string>(), {}};
    if (auto options = value.find("options"); options != value.end()) {
      if (!options->is_object()) return {};
      for (const auto &[option, setting] : options->items()) {
        if (!setting.is_string()) return {};
        record.options[option] = setting.get<std::string>();
      }
    }
    records[name] = std::move(record);
  }
  for (auto &[key, record] : legacy) records.try_emplace(key, std::move(record)); // a UUID record is the newer
  return records;
}

std::optional<std::string> WallpaperHider::recordsText(const Records &records) {
  nlohmann::json j = nlohmann::json::object();
  for (const auto &[key, record] : records) {
    // A display without a UUID is kept under its number, as an earlier
    // version wrote it (without options).
    if (key.size() > 1 && key.front() == '#') {
      j[key.substr(1)] = record.picture;
      continue;
    }
    j[key] = {{"picture", record.picture}, {"options", record.options}};
  }
  try {
    return j.dump();
  } catch (const nlohmann::json::exception &) {
    return std::nullopt; // a path that is not UTF-8 cannot be written as JSON
  }
}

bool WallpaperHider::writeRecords(const Records &records) {
  auto text = recordsText(records);
  if (!text) return false;
  return os::files::writeFile(restoreFile(), std::vector<uint8_t>(text->begin(), text->end()),
                              os::files::Write::Atomically);
}

} // namespace vt
