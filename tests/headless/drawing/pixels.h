// Helpers of the drawing tests: reading pixels of bitmap contexts and
// temporary folders for files.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "drawing/pngfile.h"
#include "os/gfx.h"
#include "support/tempdir.h"

namespace vt::test {

struct Pixel {
  int b = 0, g = 0, r = 0, a = 0;
};

inline std::ostream &operator<<(std::ostream &out, const Pixel &p) {
  return out << "(r " << p.r << ", g " << p.g << ", b " << p.b << ", a " << p.a << ")";
}

// The pixel in column x, row y counted from the top of the buffer.
inline Pixel pixelAt(os::gfx::BitmapContext &context, int64_t x, int64_t row) {
  const uint8_t *p = context.pixels() + row * context.stride() + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

// The pixel covering the point (x, y) in points, y up from the bottom.
inline Pixel pixelAtPoint(os::gfx::BitmapContext &context, double x, double y, double scale) {
  auto col = static_cast<int64_t>(std::floor(x * scale));
  auto row = context.pixelHeight() - 1 - static_cast<int64_t>(std::floor(y * scale));
  return pixelAt(context, col, row);
}

// The premultiplied pixel expected for 8-bit sRGB components and an alpha.
inline Pixel premultiplied(int r, int g, int b, double alpha) {
  auto pm = [&](int c) { return static_cast<int>(std::lround(c * alpha)); };
  return {pm(b), pm(g), pm(r), static_cast<int>(std::lround(alpha * 255))};
}

inline ::testing::AssertionResult near(const Pixel &actual, const Pixel &expected, int tolerance = 2) {
  if (std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
      std::abs(actual.b - expected.b) <= tolerance && std::abs(actual.a - expected.a) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual << " is not within " << tolerance << " of " << expected;
}

inline os::gfx::Color rgb255(int r, int g, int b, double a = 1) { return {r / 255.0, g / 255.0, b / 255.0, a}; }

} // namespace vt::test
