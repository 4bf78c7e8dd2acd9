// The desktop's own look where the library sets none: label colours, bezels
// and title bars of the two appearances, and the characters of key codes.
#pragma once

#include <cstdint>
#include <string>

#include "os/gfx.h"
#include "os/window.h"

namespace os {
class View;
}

namespace headless::look {

// The appearance a view is drawn in: its window's, else Aqua.
os::Appearance appearanceOf(const os::View &view);
// Text: black (Aqua) or white (DarkAqua) at alpha 0.85.
os::gfx::Color labelColor(os::Appearance appearance);
// The accent blue that selections are filled with.
os::gfx::Color accentColor();

// Modifier flag bits of events.
inline constexpr uint64_t ShiftFlag = 1 << 17;
inline constexpr uint64_t ControlFlag = 1 << 18;
inline constexpr uint64_t OptionFlag = 1 << 19;
inline constexpr uint64_t CommandFlag = 1 << 20;

// What a key code of a US keyboard types with those flags ("" for none).
std::string keyCharacters(int32_t keyCode, uint64_t flags);

} // namespace headless::look
