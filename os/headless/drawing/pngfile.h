// PNG files of pixels, for the control API's images and for tests.
#pragma once

#include <cstdint>
#include <string>

namespace headless {

// Writes BGRA pixels (premultiplied, rows of `stride` bytes, top row first) as
// a PNG file; false on failure.
bool writePNG(const std::string &path, int64_t width, int64_t height, int64_t stride, const uint8_t *pixels);

} // namespace headless
