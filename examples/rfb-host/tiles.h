// What changed between two frames, as the tiles a VNC update sends.
#pragma once

#include <cstdint>

#include <pixman.h>

namespace rfb {

constexpr int kTile = 64;

// Adds the kTile x kTile tiles (smaller at the right and bottom edges) where
// `now` differs from `before`, both width x height BGRA with rows of width x 4
// bytes, to the region.
void changedTiles(const uint8_t *before, const uint8_t *now, int width, int height, pixman_region16_t *region);

} // namespace rfb
