#include "privacy/WallpaperHider.h"

#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "frame/Post.h"
#include "os/files.h"
#include "os/gfx.h"
#include "os/screen.h"
#include "os/workspace.h"

namespace vt {

namespace {

const char *const kSupportFolder = "Library/Application Support/VeltraneHost";
const char *const kSolidName = "vt-wallpaper-solid.png";
const char *const kRestoreName = "wallpaper-restore.json";

// The screen's display number as the restore file names it; "0" for a
// screen that reports none.
std::string numberText(const os::Screen &screen) {
  auto description = screen.deviceDescription();
  return std::to_string(description.hasScreenNumber ? description.screenNumber : 0);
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
    if (url->lastPathComponent() != marker) fresh[numberText(*screen)] = url->path();
    toChange.push_back(screen);
  }

  if (!fresh.empty()) {
    Records merged = readRecords();
    for (const auto &[number, path] : fresh) merged.try_emplace(number, path); // the file's older records win
    if (!writeRecords(merged)) return;
  }

  auto solidURL = os::URL::fileURLWithPath(*solid);
  for (const auto &screen : toChange) workspace->setDesktopImageURL(solidURL, *screen, {});
}

void WallpaperHider::restoreFromDisk() {
  Records records = readRecords();
  if (records.empty()) return;
  std::map<std::string, std::shared_ptr<os::Screen>> attached;
  for (const auto &screen : os::Screen::screens()) attached[numberText(*screen)] = screen; // the later one wins

  auto workspace = os::Workspace::sharedWorkspace();
  Records remaining;
  for (const auto &[number, path] : records) {
    auto it = attached.find(number);
    if (it == attached.end()) {
      remaining.emplace(number, path);
      continue;
    }
    // Only an absolute path names a picture: a relative one would be taken
    // from wherever the host happens to run. Used up either way.
    if (!path.empty() && path.front() == '/')
      workspace->setDesktopImageURL(os::URL::fileURLWithPath(path), *it->second, {});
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
  auto j = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
  if (!j.is_object()) return {};
  Records records;
  for (const auto &[name, value] : j.items()) {
    if (!value.is_string()) return {};
    records[name] = value.get<std::string>();
  }
  return records;
}

bool WallpaperHider::writeRecords(const Records &records) {
  std::string text;
  try {
    text = nlohmann::json(records).dump();
  } catch (const nlohmann::json::exception &) {
    return false; // a path that is not UTF-8 cannot be written as JSON
  }
  return os::files::writeFile(restoreFile(), std::vector<uint8_t>(text.begin(), text.end()),
                              os::files::Write::Atomically);
}

} // namespace vt
