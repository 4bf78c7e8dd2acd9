// What the workspace remembers of the desktop pictures it set.
#pragma once

#include "os/workspace.h"

namespace headless {

// The options the display's picture was last set with (empty if never).
os::Workspace::DesktopImageOptions desktopPictureOptions(os::displays::DisplayID display);

} // namespace headless
