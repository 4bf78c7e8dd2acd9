// What paths, images and texts need from a graphics context: its cairo
// context, whose user space is points with the origin at the bottom-left and
// y up.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

#include "os/gfx.h"

namespace os::gfx {

namespace detail {

// The cairo context of a graphics context of the desktop's, or null.
cairo_t *cairoOf(Context *context);
// The cairo context of the current graphics context, or null.
cairo_t *currentCairo();

inline void setSource(cairo_t *cr, const Color &c) { cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha); }

void drawLinearGradient(cairo_t *cr, const Gradient &gradient, Point start, Point end, uint32_t options);
void drawRadialGradient(cairo_t *cr, const Gradient &gradient, Point startCenter, double startRadius,
                        Point endCenter, double endRadius, uint32_t options);

// Encodes premultiplied BGRA pixels (rows of `stride` bytes, top row first)
// as PNG; false on failure.
bool encodePNG(int64_t width, int64_t height, int64_t stride, const uint8_t *pixels, std::vector<uint8_t> &out);

} // namespace detail
} // namespace os::gfx
