// Colour conversion from calibrated (generic) RGB to sRGB.
//
// Generic RGB is taken as gamma 1.8 with the primaries R (0.625, 0.340),
// G (0.280, 0.595), B (0.155, 0.070) and the D65 white point, as the classic
// generic profile has; sRGB shares the white point, so the conversion is
// decode gamma 1.8, one 3x3 matrix through XYZ, encode with the sRGB curve.
// Components come out clamped to 0..1. This is close to, not exactly, what a
// colour-managed system computes.
#include <algorithm>
#include <array>
#include <cmath>

#include "os/gfx.h"

namespace os::gfx {

namespace {

using Matrix = std::array<std::array<double, 3>, 3>;

Matrix multiply(const Matrix &a, const Matrix &b) {
  Matrix m{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) m[i][j] += a[i][k] * b[k][j];
  return m;
}

Matrix inverse(const Matrix &m) {
  double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  Matrix r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // Cofactor of element (j, i), for the adjugate.
      int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
      r[i][j] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / det;
    }
  return r;
}

// RGB to XYZ for primaries and a white point given as xy chromaticities.
Matrix toXYZ(double rx, double ry, double gx, double gy, double bx, double by, double wx, double wy) {
  Matrix p{{{rx / ry, gx / gy, bx / by}, {1, 1, 1}, {(1 - rx - ry) / ry, (1 - gx - gy) / gy, (1 - bx - by) / by}}};
  std::array<double, 3> white{wx / wy, 1, (1 - wx - wy) / wy};
  Matrix inv = inverse(p);
  std::array<double, 3> s{};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) s[i] += inv[i][k] * white[k];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) p[i][j] *= s[j];
  return p;
}

const Matrix &genericToSRGB() {
  static const Matrix m = multiply(inverse(toXYZ(0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290)),
                                   toXYZ(0.625, 0.340, 0.280, 0.595, 0.155, 0.070, 0.3127, 0.3290));
  return m;
}

double encodeSRGB(double linear) {
  linear = std::clamp(linear, 0.0, 1.0);
  return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

} // namespace

Color Color::calibratedRGB(double r, double g, double b, double a) {
  std::array<double, 3> in{std::pow(std::clamp(r, 0.0, 1.0), 1.8), std::pow(std::clamp(g, 0.0, 1.0), 1.8),
                           std::pow(std::clamp(b, 0.0, 1.0), 1.8)};
  const Matrix &m = genericToSRGB();
  std::array<double, 3> out{};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) out[i] += m[i][k] * in[k];
  return {encodeSRGB(out[0]), encodeSRGB(out[1]), encodeSRGB(out[2]), std::clamp(a, 0.0, 1.0)};
}

} // namespace os::gfx
