#include "composition/blend.h"

#include <cstring>

namespace headless {

namespace {

// Eight pixels at a time in the compiler's vector types: 16-bit multiplies
// and shifts, no shuffles, so that a translucent pixel costs about what an
// opaque one does. On x86-64 the same code is built for AVX2 too, chosen
// when the processor has it (else SSE2, two halves at a time).
typedef uint32_t Pixels __attribute__((vector_size(32)));
typedef uint16_t Halves __attribute__((vector_size(32)));
typedef uint8_t Bytes __attribute__((vector_size(32)));

} // namespace

#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx2", "default")))
#endif
void blendRow(uint8_t *dst, const uint8_t *src, int64_t count) {
  const Pixels low = Pixels{} + 0x00FF00FFu;
  uint8_t lastSrc[32] = {}, lastDst[32] = {}; // the last few pixels, when fewer than eight
  for (int64_t i = 0; i < count; i += 8) {
    const uint8_t *from = src + i * 4;
    uint8_t *to = dst + i * 4;
    auto left = static_cast<size_t>(count - i) * 4;
    if (left < 32) {
      std::memcpy(lastSrc, from, left);
      std::memcpy(lastDst, to, left);
      from = lastSrc;
      to = lastDst;
    }
    Pixels s, d;
    std::memcpy(&s, from, 32);
    std::memcpy(&d, to, 32);
    // Each pixel's inverse alpha in both 16-bit halves of its lane.
    Pixels inverse = 255u - (s >> 24);
    Halves by = (Halves)(inverse | (inverse << 16));
    // Blue and red, then green and alpha, of the destination times the
    // inverse over 255, rounded to the nearest: with t = x * inverse + 128,
    // (t + (t >> 8)) >> 8 is exact for every pair of bytes.
    Halves t0 = (Halves)(d & low) * by + 128, t1 = (Halves)((d >> 8) & low) * by + 128;
    Pixels under = (Pixels)((t0 + (t0 >> 8)) >> 8) | ((Pixels)((t1 + (t1 >> 8)) >> 8) << 8);
    // Added byte by byte; none passes 255, as a colour byte is at most alpha
    // and what shows beneath at most 255 - alpha. The alpha byte comes to
    // 255, and a source of alpha 0 (colour 0 too) leaves the destination.
    Pixels out = (Pixels)((Bytes)s + (Bytes)under);
    std::memcpy(to, &out, 32);
    if (left < 32) std::memcpy(dst + i * 4, lastDst, left);
  }
}

void fillRow(uint8_t *dst, uint8_t b, uint8_t g, uint8_t r, int64_t count) {
  const uint8_t pixel[4] = {b, g, r, 255};
  for (int64_t i = 0; i < count; ++i) std::memcpy(dst + i * 4, pixel, 4);
}

} // namespace headless
