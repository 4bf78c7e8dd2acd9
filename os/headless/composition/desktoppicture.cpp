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
  static auto *mutex = new std::mutex;
  static auto *reported = new std::set<std::string>;
  {
    std::lock_guard lock(*mutex);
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
  if (size > kLargestPictureFile) {
    reportOnce(path, "is larger than 64 MB");
    return nullptr;
  }
  auto picture = os::gfx::Image::fromFile(path);
  if (!picture || picture->size().width <= 0 || picture->size().height <= 0) {
    reportOnce(path, "cannot be decoded");
    return nullptr;
  }
  return picture;
}

} // namespace

std::shared_ptr<const DesktopPicture> loadDesktopPicture(const ScreenConfig &screen) {
  auto base = std::make_shared<DesktopPicture>();
  base->path = screen.desktopPicture;
  base->width = screen.pixelWidth();
  base->height = screen.pixelHeight();
  if (screen.desktopPicture.empty() || base->width <= 0 || base->height <= 0) return base;
  auto picture = readPicture(screen.desktopPicture);
  if (!picture) return base;
  os::gfx::Size points{screen.bounds.width(), screen.bounds.height()};
  auto context = os::gfx::BitmapContext::create(points, screen.scale);
  if (!context || context->pixelWidth() != base->width || context->pixelHeight() != base->height) return base;
  {
    os::gfx::Context::Scope scope(context.get());
    os::gfx::Path::fillRect({{0, 0}, points},
                            os::gfx::Color::sRGB(kDesktopRed / 255.0, kDesktopGreen / 255.0, kDesktopBlue / 255.0, 1));
    // Scaled to fill: the picture covers the screen, cut evenly on the long side.
    auto size = picture->size();
    double factor = std::max(points.width / size.width, points.height / size.height);
    double w = size.width * factor, h = size.height * factor;
    picture->drawInRect({(points.width - w) / 2, (points.height - h) / 2, w, h},
                        os::gfx::CompositingOperation::SourceOver, 1);
  }
  const uint8_t *pixels = context->pixels();
  base->pixels = FramePixels(static_cast<size_t>(base->width * base->height * 4));
  for (int64_t y = 0; y < base->height; ++y)
    std::memcpy(&base->pixels[static_cast<size_t>(y * base->width * 4)], pixels + y * context->stride(),
                static_cast<size_t>(base->width * 4));
  return base;
}

} // namespace headless
