#include "tiles.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace rfb {

// A row that did not change at all (most of them) is passed over with one
// comparison of the whole row; only a row that did is compared tile by tile,
// and a band of tiles stops being read once all of its tiles changed.
void changedTiles(const uint8_t *before, const uint8_t *now, int width, int height, pixman_region16_t *region) {
  const size_t stride = static_cast<size_t>(width) * 4;
  const int columns = (width + kTile - 1) / kTile;
  std::vector<bool> changed(static_cast<size_t>(columns));
  for (int ty = 0; ty < height; ty += kTile) {
    const int th = std::min(kTile, height - ty);
    std::fill(changed.begin(), changed.end(), false);
    int left = columns; // tiles of the band not yet known to have changed
    for (int y = ty; y < ty + th && left > 0; ++y) {
      const size_t row = static_cast<size_t>(y) * stride;
      if (std::memcmp(before + row, now + row, stride) == 0) continue;
      for (int c = 0; c < columns; ++c) {
        if (changed[static_cast<size_t>(c)]) continue;
        const size_t at = row + static_cast<size_t>(c) * kTile * 4;
        const size_t bytes = static_cast<size_t>(std::min(kTile, width - c * kTile)) * 4;
        if (std::memcmp(before + at, now + at, bytes) != 0) changed[static_cast<size_t>(c)] = true, --left;
      }
    }
    for (int c = 0; c < columns; ++c)
      if (changed[static_cast<size_t>(c)])
        pixman_region_union_rect(region, region, c * kTile, ty, static_cast<unsigned>(std::min(kTile, width - c * kTile)),
                                 static_cast<unsigned>(th));
  }
}

} // namespace rfb
