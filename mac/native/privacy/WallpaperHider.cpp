#include "privacy/WallpaperHider.h"

#include <cstdint>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "frame/Post.h"
#include "os/displays.h"
#include "os/files.h"
#include "os/gfx.h"
#include "os/log.h"
#include "os/screen.h"
#include "os/workspace.h"

namespace vt {

namespace {

const char *const kSupportFolder = "Library/Application Support/VeltraneHost";
const char *const kSolidName = "vt-wallpaper-solid.png";
const char *const kRestoreName = "wallpaper-restore.json";
// Where a restore file that cannot be used is moved, beside it.
const char *const kAsideSuffix = ".unusable";
// A restore file holds a few hundred bytes per screen: a larger one is not
// one, and is never read.
constexpr size_t kLargestRestoreFile = 1 << 20;

// One line in the system log: a hide or restore that cannot do its work
// leaves the user's pictures at stake, and nothing else would tell.
void report(const std::string &what) { os::log::write("vt_wallpaper: " + what); }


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
  if (!solid) {
    report("hide: the dark picture " + appSupport() + "/" + kSolidName +
           " can be neither read nor made; the screens keep their pictures");
    return;
  }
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
    auto merged = readRecords();
    if (!merged) {
      report("hide: the restore file " + restoreFile() + " cannot be read now; the screens keep their pictures");
      return;
    }
    for (const auto &[key, record] : fresh) merged->try_emplace(key, record); // the file's older records win
    if (!writeRecords(*merged)) {
      report("hide: the restore file " + restoreFile() + " cannot be written; the screens keep their pictures");
      return;
    }
  }

  auto solidURL = os::URL::fileURLWithPath(*solid);
  for (const auto &screen : toChange) workspace->setDesktopImageURL(solidURL, *screen, {});
}

void WallpaperHider::restoreFromDisk() {
  auto read = readRecords();
  if (!read) {
    report("restore: the restore file " + restoreFile() + " cannot be read now; nothing is put back");
    return;
  }
  const Records &records = *read;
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

std::optional<WallpaperHider::Records> WallpaperHider::readRecords() {
  const std::string path = restoreFile();
  // Opened without waiting and read only when it is a regular file of a
  // sane size: a FIFO, a device or a sparse file of gigabytes in its place
  // must not hold the main thread or fill the memory.
  os::files::ReadRefusal why{};
  auto bytes = os::files::readRegularFile(path, kLargestRestoreFile, &why);
  if (!bytes) {
    switch (why) {
    case os::files::ReadRefusal::Missing: return Records{};
    case os::files::ReadRefusal::NotRegular: return setAside(path, "is not a regular file");
    case os::files::ReadRefusal::TooLarge: return setAside(path, "is larger than 1 MB");
    case os::files::ReadRefusal::Unreadable: return std::nullopt; // maybe for now only: left in place
    }
  }
  auto records = parseRecords(std::string(bytes->begin(), bytes->end()));
  if (!records) return setAside(path, "is not a JSON object of picture records");
  return records;
}

// Moved aside, an unusable file is reported once and never read again, and
// is still there for a person to look at.
WallpaperHider::Records WallpaperHider::setAside(const std::string &path, const std::string &why) {
  const std::string aside = path + kAsideSuffix;
  if (os::files::moveItem(path, aside))
    report("the restore file " + path + " " + why + "; moved aside to " + aside + ", nothing restored from it");
  else
    report("the restore file " + path + " " + why + " and cannot be moved aside; nothing restored from it");
  return {};
}

// Each member is a display's record: {"picture": path, "options": {name:
// text}} under its UUID, or, as an earlier version wrote it, the picture's
// path under the display's number.
std::optional<WallpaperHider::Records> WallpaperHider::parseRecords(const std::string &text) {
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  Records records, legacy;
  for (const auto &[name, value] : j.items()) {
    if (value.is_string()) {
      auto number = numberKey(name);
      if (!number) return std::nullopt;
      legacy[keyOf(*number)] = {value.get<std::string>(), {}};
      continue;
    }
    if (!value.is_object() || name.empty() || name.front() == '#') return std::nullopt;
    auto picture = value.find("picture");
    if (picture == value.end() || !picture->is_string()) return std::nullopt;
    Record record{picture->get<std::string>(), {}};
    if (auto options = value.find("options"); options != value.end()) {
      if (!options->is_object()) return std::nullopt;
      for (const auto &[option, setting] : options->items()) {
        if (!setting.is_string()) return std::nullopt;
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
