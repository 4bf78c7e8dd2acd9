// Texts as the view trees list them: the lines shown, the fonts' weights.
#pragma once

#include <string>
#include <vector>

#include "os/gfx.h"

namespace headless {

// The lines `text` shows laid out within `width` as drawInRect lays it out,
// with "…" where a line was cut; empty for an empty text.
std::vector<std::string> textLines(const os::gfx::AttributedString &text, double width);

// The weight's name: "regular", "medium", "semibold", "bold".
const char *weightName(os::gfx::FontWeight weight);

} // namespace headless
