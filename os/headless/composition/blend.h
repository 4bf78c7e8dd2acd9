// Pixel rows of the composition: premultiplied BGRA over an opaque view.
#pragma once

#include <cstdint>

namespace headless {

// `count` premultiplied BGRA pixels of `src` (colour bytes no greater than
// alpha, as cairo keeps them) over the opaque ones of `dst`: each colour byte
// becomes src + dst * (255 - alpha) / 255, rounded to the nearest, and the
// alpha byte 255. A source of alpha 0 leaves the destination as it was, one
// of alpha 255 replaces it.
void blendRow(uint8_t *dst, const uint8_t *src, int64_t count);

// `count` pixels of one opaque colour (BGRA bytes b, g, r, 255).
void fillRow(uint8_t *dst, uint8_t b, uint8_t g, uint8_t r, int64_t count);

} // namespace headless
