// Picture loading: any bytes as a desktop picture or a logo file either load
// or are refused, and a loaded picture draws into a screen's pixels. The
// first byte's lowest bit chooses the file name's extension (.svg or .png),
// since the loader looks at both the name and the content.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "check.h"
#include "composition/desktoppicture.h"
#include "os/files.h"
#include "os/gfx.h"

namespace {

std::string folder;

// The pixel size a PNG's header claims.
std::optional<std::pair<uint64_t, uint64_t>> pngClaims(const uint8_t *data, size_t size) {
  static const uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (size < 24 || std::memcmp(data, signature, 8) != 0 || std::memcmp(data + 12, "IHDR", 4) != 0) return std::nullopt;
  auto word = [&](size_t at) { return uint64_t(data[at]) << 24 | uint64_t(data[at + 1]) << 16 | uint64_t(data[at + 2]) << 8 | data[at + 3]; };
  return std::pair{word(16), word(20)};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  folder = fuzz::ownFolder("vt-fuzz-picture");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string path = folder + (size > 0 && (data[0] & 1) ? "/picture.svg" : "/picture.png");
  fuzz::require(os::files::writeFile(path, std::vector<uint8_t>(data, data + size)), "the picture is written");

  // As a logo: loaded, then drawn into a small bitmap, in colour and as a template.
  auto image = os::gfx::Image::fromFile(path);
  if (auto claimed = pngClaims(data, size); claimed && image) {
    auto [w, h] = *claimed;
    fuzz::require(w <= 16384 && h <= 16384 && w * h <= (uint64_t(1) << 26),
                  "a PNG of more than 16384 pixels on a side or 2^26 in all is refused undecoded");
  }
  if (image) {
    auto s = image->size();
    fuzz::require(std::isfinite(s.width) && std::isfinite(s.height), "a loaded picture has a finite size");
    auto context = os::gfx::BitmapContext::create({24, 24}, 2);
    fuzz::require(context != nullptr, "a bitmap to draw into");
    os::gfx::Context::Scope scope(context.get());
    image->drawInRect({2, 2, 20, 20}, os::gfx::CompositingOperation::SourceOver, 1);
    image->setTemplate(true);
    image->drawInRect({0, 0, 24, 24}, os::gfx::CompositingOperation::SourceOver, 0.5);
  }

  // As a desktop picture, in each way it can be placed.
  static const char *const scalings[] = {"proportionallyUpOrDown", "proportionallyDown", "axesIndependently", "none"};
  headless::ScreenConfig screen;
  screen.bounds = {0, 0, 40, 25};
  screen.scale = 2;
  screen.desktopPicture = path;
  screen.desktopPictureOptions = {{"scaling", scalings[size % 4]}};
  auto picture = headless::loadDesktopPicture(screen);
  fuzz::require(picture != nullptr, "a desktop picture is always given");
  fuzz::require(picture->pixels.empty() || picture->pixels.size() == 80 * 50 * 4,
                "a desktop picture fills the screen's pixels or none");
  std::remove(path.c_str());
  return 0;
}
