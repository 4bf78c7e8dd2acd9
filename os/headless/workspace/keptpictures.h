// Desktop pictures that outlive the process: with VT_HEADLESS_STATE naming
// a file, the desktop keeps each display's picture there, as a real system
// does, so that a later process starts with what an earlier one set.
#pragma once

#include <map>
#include <string>

#include "os/displays.h"

namespace headless {

// The pictures kept by earlier processes, by display; empty without a file.
std::map<os::displays::DisplayID, std::string> keptDesktopPictures();
// Keeps the display's picture (written atomically); nothing without a file.
void keepDesktopPicture(os::displays::DisplayID display, const std::string &path);

} // namespace headless
