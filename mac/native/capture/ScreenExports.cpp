// The screen exports over the display registry.
#include "VtNative.h"
#include "capture/DisplayCache.h"
#include "frame/Export.h"

using vt::narrow;

extern "C" {

// Refreshing goes through the same shared cache that the count and geometry calls below read from.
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
    // When at() yields no entry, -1 is returned before the first put, so the caller's variables
    // keep their old values.
    if (!entry) return -1;
    vt::put(x, entry->originX);
    vt::put(y, entry->originY);
    vt::put(width, entry->widthPt);
    vt::put(height, entry->heightPt);
    vt::put(pixelWidth, narrow(entry->pixelWidth));
    vt::put(pixelHeight, narrow(entry->pixelHeight));
    // Pixels per point, from the widths alone: 2880 pixels over 1440 points gives 2.0. A point
    // width of zero or less reports 1.0 instead of dividing by it.
    vt::put(scale, entry->widthPt > 0 ? static_cast<double>(entry->pixelWidth) / entry->widthPt : 1.0);
    return 0;
  });
}

} // extern "C"
