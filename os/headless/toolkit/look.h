// The desktop's own look where the library sets none: label colours, bezels
// and title bars of the two appearances.
#pragma once

#include "os/gfx.h"
#include "os/view.h"

namespace headless::look {

// The appearance a view is drawn in: its window's, else Aqua.
os::Appearance appearanceOf(const os::View &view);
// Text: black (Aqua) or white (DarkAqua) at alpha 0.85.
os::gfx::Color labelColor(os::Appearance appearance);
// The accent blue that selections are filled with.
os::gfx::Color accentColor();

} // namespace headless::look
