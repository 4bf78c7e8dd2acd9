// Translucent pixels over the composed view, against the straightforward
// formula: each colour byte src + dst * (255 - alpha) / 255 rounded to the
// nearest, alpha 255; a fully transparent source leaves the view as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "composition/blend.h"

namespace {

struct Pixel {
  uint8_t b, g, r, a;
};

// The view's pixel `k` (opaque, every byte value in turn) and a valid
// premultiplied source pixel of alpha `a` (colour bytes up to `a`).
Pixel under(int k) { return {uint8_t(k % 256), uint8_t(k * 7 % 256), uint8_t(k * 13 % 256), 255}; }
Pixel over(int k, int a) { return {uint8_t(k % (a + 1)), uint8_t(a - k % (a + 1)), uint8_t(k * 5 % (a + 1)), uint8_t(a)}; }

Pixel expected(Pixel s, Pixel d) {
  if (s.a == 0) return d;
  auto mix = [&](uint8_t sc, uint8_t dc) {
    return uint8_t(sc + static_cast<int>(std::floor(dc * (255.0 - s.a) / 255.0 + 0.5)));
  };
  return {mix(s.b, d.b), mix(s.g, d.g), mix(s.r, d.r), 255};
}

TEST(BlendRow, MatchesTheFormulaForEachAlpha) {
  // Rows cut in pieces of 1, 2, 3, ... pixels, so that every length of the
  // last few pixels of a row is blended too; a sentinel after each piece
  // shows a write past its end.
  const int kPixels = 259;
  const Pixel sentinel{1, 2, 3, 4};
  for (int a : {0, 1, 2, 64, 127, 128, 129, 200, 253, 254, 255}) {
    SCOPED_TRACE("alpha " + std::to_string(a));
    std::vector<Pixel> src(kPixels), dst(kPixels);
    for (int k = 0; k < kPixels; ++k) {
      src[k] = over(k, a);
      dst[k] = under(k);
    }
    for (int start = 0, length = 1; start < kPixels; start += length, ++length) {
      int count = std::min(length, kPixels - start);
      std::vector<Pixel> piece(dst.begin() + start, dst.begin() + start + count);
      piece.push_back(sentinel);
      headless::blendRow(&piece[0].b, &src[start].b, count);
      for (int i = 0; i < count; ++i) {
        Pixel got = piece[i], want = expected(src[start + i], dst[start + i]);
        ASSERT_TRUE(got.b == want.b && got.g == want.g && got.r == want.r && got.a == want.a)
            << "pixel " << start + i << " of a piece of " << count << ": got " << int(got.b) << "," << int(got.g)
            << "," << int(got.r) << "," << int(got.a) << " want " << int(want.b) << "," << int(want.g) << ","
            << int(want.r) << "," << int(want.a);
      }
      const Pixel &after = piece[count];
      ASSERT_TRUE(after.b == 1 && after.g == 2 && after.r == 3 && after.a == 4) << "written past a piece of " << count;
    }
  }
}

} // namespace
