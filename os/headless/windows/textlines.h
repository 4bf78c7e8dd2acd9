// The lines a text shows when laid out in a width as the drawing does it
// (pango at 72 dpi, unhinted metrics), with "…" where a line was cut: so that
// view trees tell wrapping and truncation without pixels.
#pragma once

#include <string>
#include <vector>

#include "os/gfx.h"

namespace headless {

std::vector<std::string> textLines(const os::gfx::AttributedString &text, double width);

} // namespace headless
