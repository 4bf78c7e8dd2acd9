// The headless desktop's scenery for trying the host out: the windows of
// another application that the demo shows, through the desktop's control
// API (vtos.h, part of the installed package). A host on a real machine has
// no use for it.
#pragma once

namespace rfb {
// Places the windows and prints "window ID" for each.
void placeScenery();
} // namespace rfb
