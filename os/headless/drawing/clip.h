// Drawing a bitmap a part at a time, as the window server draws a window in
// bands: the origin moved to the part and the drawing clipped to it.
#pragma once

#include "os/gfx.h"

namespace headless {

// Moves the origin of a bitmap context made by BitmapContext::create
// (points) and clips to `size` from there; restoreClip undoes the latest one.
void translateAndClip(os::gfx::BitmapContext &context, os::gfx::Point origin, os::gfx::Size size);
void restoreClip(os::gfx::BitmapContext &context);

} // namespace headless
