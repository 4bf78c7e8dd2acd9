#include "composition/blend.h"

#include <cstring>

namespace headless {

namespace {

// Four pixels at a time in the compiler's vector types (SSE2 on x86-64:
// 16-bit multiplies, no shuffles), so that a translucent pixel costs about
// what an opaque one does.
typedef uint32_t U32x4 __attribute__((vector_size(16)));
typedef uint16_t U16x8 __attribute__((vector_size(16)));
typedef uint8_t U8x16 __attribute__((vector_size(16)));

template <class To, class From> To as(From v) {
  static_assert(sizeof(To) == sizeof(From));
  To to;
  std::memcpy(&to, &v, sizeof to);
  return to;
}

// Two bytes of each pixel (in the 16-bit halves of its 32-bit lane) times
// the pixel's inverse alpha over 255, rounded to the nearest: with t = x *
// inverse + 128, (t + (t >> 8)) >> 8 is exact for every pair of bytes.
inline U32x4 scaled(U32x4 pair, U16x8 inverse) {
  U16x8 t = as<U16x8>(pair) * inverse + 128;
  return as<U32x4>(U16x8((t + (t >> 8)) >> 8));
}

inline U32x4 blend4(U32x4 s, U32x4 d) {
  const U32x4 low = U32x4{} + 0x00FF00FFu;
  U32x4 inverse32 = 255u - (s >> 24);
  U16x8 inverse = as<U16x8>(inverse32 | (inverse32 << 16));
  U32x4 under = scaled(d & low, inverse) | (scaled((d >> 8) & low, inverse) << 8);
  // Added byte by byte; none passes 255, as a colour byte is at most alpha
  // and what shows beneath at most 255 - alpha. The alpha byte comes to 255,
  // and a source of alpha 0 (colour 0 too) leaves the destination as it was.
  return as<U32x4>(as<U8x16>(s) + as<U8x16>(under));
}

} // namespace

void blendRow(uint8_t *dst, const uint8_t *src, int64_t count) {
  int64_t i = 0;
  for (; i + 4 <= count; i += 4) {
    U32x4 s, d;
    std::memcpy(&s, src + i * 4, 16);
    std::memcpy(&d, dst + i * 4, 16);
    d = blend4(s, d);
    std::memcpy(dst + i * 4, &d, 16);
  }
  if (i < count) {
    U32x4 s{}, d{};
    auto bytes = static_cast<size_t>((count - i) * 4);
    std::memcpy(&s, src + i * 4, bytes);
    std::memcpy(&d, dst + i * 4, bytes);
    d = blend4(s, d);
    std::memcpy(dst + i * 4, &d, bytes);
  }
}

void fillRow(uint8_t *dst, uint8_t b, uint8_t g, uint8_t r, int64_t count) {
  const uint8_t pixel[4] = {b, g, r, 255};
  for (int64_t i = 0; i < count; ++i) std::memcpy(dst + i * 4, pixel, 4);
}

} // namespace headless
