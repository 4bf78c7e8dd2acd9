// The control API: what the screens show, as PNG files or raw pixels.
#include "vtos.h"

#include <cstring>
#include <memory>
#include <optional>

#include "composition/compositor.h"
#include "control/control.h"
#include "drawing/pngfile.h"
#include "os/gfx.h"
#include "windowserver/space.h"

using headless::control::guarded;

namespace {

// The screen at that index of the screen list, main screen first.
std::optional<headless::ScreenConfig> screenAt(int32_t screen) {
  auto space = headless::DisplaySpace::current();
  if (screen < 0 || static_cast<size_t>(screen) >= space.screens().size()) return std::nullopt;
  return space.screens()[static_cast<size_t>(screen)];
}

// The view of that screen, up to date.
std::shared_ptr<const headless::ScreenImage> screenImage(const headless::ScreenConfig &screen, int32_t view) {
  headless::control::settle();
  return headless::Compositor::shared().image(screen.displayID, static_cast<headless::ViewKind>(view));
}

bool knownView(int32_t view) { return view == 0 || view == 1; }

} // namespace

extern "C" {

int32_t vtos_write_png(int32_t screen, int32_t view, const char *path) {
  return guarded(-1, [&] {
    auto config = screenAt(screen);
    if (!path || !config || !knownView(view)) return -1;
    auto image = screenImage(*config, view);
    if (!image || image->width <= 0 || image->height <= 0) return -1;
    return headless::writePNG(path, image->width, image->height, image->stride, image->pixels.data()) ? 0 : -1;
  });
}

int32_t vtos_read_pixels(int32_t screen, int32_t view, uint8_t *pixels, int64_t capacity, int32_t *width,
                         int32_t *height) {
  return guarded(-1, [&] {
    auto config = screenAt(screen);
    if (!config || !knownView(view)) return -1;
    auto report = [&](int64_t w, int64_t h) {
      if (width) *width = static_cast<int32_t>(w);
      if (height) *height = static_cast<int32_t>(h);
      return pixels && capacity >= w * 4 * h;
    };
    // Too little room is answered from the configuration, without composing.
    if (!report(config->pixelWidth(), config->pixelHeight())) return -1;
    auto image = screenImage(*config, view);
    if (!image || !report(image->width, image->height)) return -1;
    int64_t row = image->width * 4;
    for (int64_t y = 0; y < image->height; ++y)
      std::memcpy(pixels + y * row, image->pixels.data() + y * image->stride, static_cast<size_t>(row));
    return 0;
  });
}

} // extern "C"
