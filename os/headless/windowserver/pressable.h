// Finds what the local user would click to press a button by its title.
#pragma once

#include <optional>
#include <string>

#include "os/geometry.h"

namespace headless {

// The centre (global display space) of the frontmost shown button titled
// `title`, or of the segment labelled so. Main thread only.
std::optional<os::gfx::Point> findPressable(const std::string &title);

} // namespace headless
