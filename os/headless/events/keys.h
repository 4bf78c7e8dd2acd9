// Key codes and modifier flags of keyboard events.
#pragma once

#include <cstdint>
#include <string>

namespace headless::keys {

// Modifier flag bits of events.
inline constexpr uint64_t ShiftFlag = 1 << 17;
inline constexpr uint64_t ControlFlag = 1 << 18;
inline constexpr uint64_t OptionFlag = 1 << 19;
inline constexpr uint64_t CommandFlag = 1 << 20;

// What a virtual key code of a US keyboard types with those flags ("" for none).
std::string keyCharacters(int32_t keyCode, uint64_t flags);

} // namespace headless::keys
