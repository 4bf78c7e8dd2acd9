// The control API: what the screens show, as PNG files or raw pixels.
#include "vtos.h"

#include <cstring>
#include <memory>

#include "composition/compositor.h"
#include "control/control.h"
#include "os/gfx.h"
#include "windowserver/space.h"

namespace {

// The view of the screen at that index, up to date.
std::shared_ptr<const headless::ScreenImage> screenImage(int32_t screen, int32_t view) {
  if (view < 0 || view > 1 || screen < 0) return nullptr;
  headless::control::settle();
  auto space = headless::DisplaySpace::current();
  if (static_cast<size_t>(screen) >= space.screens().size()) return nullptr;
  return headless::Compositor::shared().image(space.screens()[static_cast<size_t>(screen)].displayID,
                                              static_cast<headless::ViewKind>(view));
}

} // namespace

extern "C" {

int32_t vtos_write_png(int32_t screen, int32_t view, const char *path) {
  auto image = screenImage(screen, view);
  if (!path || !image || image->width <= 0 || image->height <= 0) return -1;
  return os::gfx::writePNG(path, image->width, image->height, image->stride, image->pixels.data()) ? 0 : -1;
}

int32_t vtos_read_pixels(int32_t screen, int32_t view, uint8_t *pixels, int64_t capacity, int32_t *width,
                         int32_t *height) {
  auto image = screenImage(screen, view);
  if (!image) return -1;
  if (width) *width = static_cast<int32_t>(image->width);
  if (height) *height = static_cast<int32_t>(image->height);
  int64_t row = image->width * 4;
  if (!pixels || capacity < row * image->height) return -1;
  for (int64_t y = 0; y < image->height; ++y)
    std::memcpy(pixels + y * row, image->pixels.data() + y * image->stride, static_cast<size_t>(row));
  return 0;
}

} // extern "C"
