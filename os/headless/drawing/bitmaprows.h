// A bitmap context over a band of rows of a taller bitmap, in memory the
// caller owns: drawing in the whole bitmap's coordinates lands on the band's
// pixels exactly as it would on the same rows of the whole bitmap, and what
// falls outside the band is cut off. A window can so be drawn a band at a
// time without a bitmap of its full size.
#pragma once

#include <cstdint>
#include <memory>

#include "os/gfx.h"

namespace headless {

// `rows` rows of `width` premultiplied BGRA pixels (rows of width * 4 bytes)
// standing for rows [top, top + rows) of a bitmap `height` pixels high at
// `scale`. Null when cairo cannot take the memory.
std::unique_ptr<os::gfx::BitmapContext> bitmapRows(uint8_t *pixels, int64_t width, int64_t rows, int64_t top,
                                                   int64_t height, double scale);

} // namespace headless
