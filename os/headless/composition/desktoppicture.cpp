/*
 * Turns a screen's configured picture file into a tightly packed pixel buffer of the screen's
 * pixel size. The load records path, options and size before anything can fail, so fits() also
 * holds for a result without pixels, and the result itself is never null. The file is then checked
 * and decoded, placed in points, drawn over a fill colour in a bitmap context and copied out row
 * by row. The only state kept between calls is the set of paths already reported.
 */
#include "composition/desktoppicture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>

#include "os/gfx.h"

namespace headless {

namespace {

// Each file that cannot be shown is reported once per process.
void reportOnce(const std::string &path, const char *reason) {
  // Both objects are allocated once and never freed, so a thread still loading while the process
  // exits finds them intact.
  static auto *mutex = new std::mutex;
  static auto *reported = new std::set<std::string>;
  {
    std::lock_guard lock(*mutex);
    // The path alone is the key: a later failure of the same file for another reason prints
    // nothing.
    if (!reported->insert(path).second) return;
  }
  std::fprintf(stderr, "vtos: desktop picture %s %s; showing the desktop colour\n", path.c_str(), reason);
}

std::shared_ptr<os::gfx::Image> readPicture(const std::string &path) {
  std::error_code error;
  auto size = std::filesystem::file_size(path, error);
  if (error) {
    reportOnce(path, "cannot be read");
    return nullptr;
  }
  // Checked before decoding; a file of exactly the limit still passes.
  if (size > kLargestPictureFile) {
    reportOnce(path, "is larger than 64 MB");
    return nullptr;
  }
  auto picture = os::gfx::Image::fromFile(path);
  // placement() divides by both sides, so neither may be zero.
  if (!picture || picture->size().width <= 0 || picture->size().height <= 0) {
    reportOnce(path, "cannot be decoded");
    return nullptr;
  }
  return picture;
}

// Where the picture lies on a screen of `screen` points, as the options say:
// "scaling" "proportionallyUpOrDown" (the default; with "allowClipping"
// "false" it fits inside, else it fills), "proportionallyDown" (fits, never
// enlarged), "axesIndependently" (stretched) or "none"; centred.
os::gfx::Rect placement(os::gfx::Size picture, os::gfx::Size screen, const std::map<std::string, std::string> &options) {
  auto option = [&](const char *key) {
    auto it = options.find(key);
    return it == options.end() ? std::string() : it->second;
  };
  std::string scaling = option("scaling");
  // A 4000x3000 picture on a 1920x1080 screen has ratios 0.48 and 0.36: fit gives 1440x1080, fill
  // gives 1920x1440.
  double fit = std::min(screen.width / picture.width, screen.height / picture.height);
  double fill = std::max(screen.width / picture.width, screen.height / picture.height);
  double w = picture.width, h = picture.height;
  if (scaling == "axesIndependently") {
    w = screen.width;
    h = screen.height;
  } else if (scaling != "none") {
    // An unknown or missing "scaling" lands here too and is treated as the default.
    double factor = scaling == "proportionallyDown" ? std::min(1.0, fit) : option("allowClipping") == "false" ? fit : fill;
    w *= factor;
    h *= factor;
  }
  // The origin is negative where the picture overhangs: the 1920x1440 case starts at y = -180.
  return {(screen.width - w) / 2, (screen.height - h) / 2, w, h};
}

// The colour around the picture: "fillColor" as "r g b" (sRGB, 0 to 1),
// else the desktop's own.
os::gfx::Color fillColor(const std::map<std::string, std::string> &options) {
  auto desktop = os::gfx::Color::sRGB(kDesktopRed / 255.0, kDesktopGreen / 255.0, kDesktopBlue / 255.0, 1);
  auto it = options.find("fillColor");
  if (it == options.end()) return desktop;
  double r, g, b;
  char rest;
  // The trailing %c catches leftovers: "1 0 0" converts three items, "1 0 0 x" four and is
  // refused.
  if (std::sscanf(it->second.c_str(), "%lf %lf %lf %c", &r, &g, &b, &rest) != 3) return desktop;
  auto unit = [](double v) { return std::clamp(v, 0.0, 1.0); };
  return os::gfx::Color::sRGB(unit(r), unit(g), unit(b), 1);
}

} // namespace

std::shared_ptr<const DesktopPicture> loadDesktopPicture(const ScreenConfig &screen) {
  auto base = std::make_shared<DesktopPicture>();
  base->path = screen.desktopPicture;
  base->options = screen.desktopPictureOptions;
  base->width = screen.pixelWidth();
  base->height = screen.pixelHeight();
  if (screen.desktopPicture.empty() || base->width <= 0 || base->height <= 0) return base;
  auto picture = readPicture(screen.desktopPicture);
  if (!picture) return base;
  os::gfx::Size points{screen.bounds.width(), screen.bounds.height()};
  auto context = os::gfx::BitmapContext::create(points, screen.scale);
  // The copy below takes base's size for the context's, so a mismatch falls back to the flat
  // colour.
  if (!context || context->pixelWidth() != base->width || context->pixelHeight() != base->height) return base;
  {
    os::gfx::Context::Scope scope(context.get());
    // Filled first, so bars and translucent parts of the picture show this colour.
    os::gfx::Path::fillRect({{0, 0}, points}, fillColor(screen.desktopPictureOptions));
    picture->drawInRect(placement(picture->size(), points, screen.desktopPictureOptions),
                        os::gfx::CompositingOperation::SourceOver, 1);
  }
  const uint8_t *pixels = context->pixels();
  base->pixels = FramePixels(static_cast<size_t>(base->width * base->height * 4));
  // Copied by row because the context's stride may exceed width * 4.
  for (int64_t y = 0; y < base->height; ++y)
    std::memcpy(&base->pixels[static_cast<size_t>(y * base->width * 4)], pixels + y * context->stride(),
                static_cast<size_t>(base->width * 4));
  return base;
}

} // namespace headless
