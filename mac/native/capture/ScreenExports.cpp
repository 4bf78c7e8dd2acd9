// The screen exports over the display registry.
#include "VtNative.h"
#include "capture/DisplayCache.h"
#include "frame/Export.h"

using vt::narrow;

extern "C" {

void vt_screen_refresh(void) noexcept {
  vt::absorb([] { vt::DisplayCache::shared().refresh(); });
}

int32_t vt_screen_count(void) noexcept {
  return vt::absorb(0, [] { return narrow(vt::DisplayCache::shared().count()); });
}

int32_t vt_screen_geometry(int32_t index, double *x, double *y, double *width, double *height, int32_t *pixelWidth,
                           int32_t *pixelHeight, double *scale) noexcept {
  return vt::absorb(-1, [&] {
    auto entry = vt::DisplayCache::shared().at(index);
    if (!entry) return -1;
    *x = entry->originX;
    *y = entry->originY;
    *width = entry->widthPt;
    *height = entry->heightPt;
    *pixelWidth = narrow(entry->pixelWidth);
    *pixelHeight = narrow(entry->pixelHeight);
    *scale = entry->widthPt > 0 ? static_cast<double>(entry->pixelWidth) / entry->widthPt : 1.0;
    return 0;
  });
}

} // extern "C"
