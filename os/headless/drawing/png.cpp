// PNG encoding of premultiplied BGRA pixels with libpng's simplified API.
// Opaque images (the common case: screens, desktop pictures) are written as
// RGB, others as un-premultiplied RGBA.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drawing/backend.h"
#include "drawing/pngfile.h"

namespace os::gfx {

namespace {

// The pixels in the layout libpng takes: packed BGR when every pixel is
// opaque, else straight (un-premultiplied) BGRA.
struct Packed {
  std::vector<uint8_t> bytes;
  uint32_t format = PNG_FORMAT_BGR;
  // Rows are packed with no padding, so this is width times 3 or 4 and also the stride handed to
  // libpng.
  int64_t rowBytes = 0;
};

// Scans the alpha bytes first, stopping at the first one below 255, because the channel count
// decides the buffer's size before any pixel is copied. Returns false for null pixels, an empty
// size or a stride shorter than a row of four-byte pixels.
bool pack(int64_t width, int64_t height, int64_t stride, const uint8_t *pixels, Packed &out) {
  if (width <= 0 || height <= 0 || width > 0x7fffffff || height > 0x7fffffff || stride < width * 4 || !pixels)
    return false;
  bool opaque = true;
  for (int64_t y = 0; y < height && opaque; ++y) {
    const uint8_t *row = pixels + y * stride;
    for (int64_t x = 0; x < width; ++x)
      if (row[x * 4 + 3] != 255) {
        opaque = false;
        break;
      }
  }
  int channels = opaque ? 3 : 4;
  out.format = opaque ? PNG_FORMAT_BGR : PNG_FORMAT_BGRA;
  out.rowBytes = width * channels;
  out.bytes.resize(static_cast<size_t>(out.rowBytes * height));
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t *src = pixels + y * stride;
    uint8_t *dst = out.bytes.data() + y * out.rowBytes;
    for (int64_t x = 0; x < width; ++x, src += 4, dst += channels) {
      uint8_t a = src[3];
      if (opaque) {
        // At alpha 255 the premultiplied and straight colours are equal, so the three bytes are
        // copied as they are.
        std::memcpy(dst, src, 3);
      } else if (a == 0) {
        // No colour can be recovered at alpha 0, and the division below would divide by zero.
        std::memset(dst, 0, 4);
      } else {
        // Adding a / 2 rounds to nearest: colour 64 at alpha 128 gives (16320 + 64) / 128 = 128. A
        // colour above its alpha would exceed a byte, as 200 at alpha 100 gives 510, hence the cap
        // at 255.
        for (int c = 0; c < 3; ++c) dst[c] = static_cast<uint8_t>(std::min(255, (src[c] * 255 + a / 2) / a));
        dst[3] = a;
      }
    }
  }
  return true;
}

png_image describe(int64_t width, int64_t height, const Packed &packed) {
  png_image image;
  // libpng expects every field that is not set below to be zero, including its internal pointer.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = packed.format;
  // Trades a larger file for faster compression.
  image.flags = PNG_IMAGE_FLAG_FAST;
  return image;
}

} // namespace

namespace detail {

// Encodes through a memory stream, since the libpng call writes to a FILE. `out` is cleared first,
// so it is empty after any failure.
bool encodePNG(int64_t width, int64_t height, int64_t stride, const uint8_t *pixels, std::vector<uint8_t> &out) {
  out.clear();
  Packed packed;
  if (!pack(width, height, stride, pixels, packed)) return false;
  char *buffer = nullptr;
  size_t size = 0;
  FILE *stream = open_memstream(&buffer, &size);
  if (!stream) return false;
  png_image image = describe(width, height, packed);
  bool ok = png_image_write_to_stdio(&image, stream, 0, packed.bytes.data(),
                                     static_cast<png_int_32>(packed.rowBytes), nullptr) != 0;
  png_image_free(&image);
  // Closing flushes the stream and brings `buffer` and `size` up to date, so it must come before
  // the assign. It stands left of && so that the stream is closed even when encoding failed.
  ok = std::fclose(stream) == 0 && ok;
  if (ok) out.assign(buffer, buffer + size);
  // The buffer belongs to the caller of open_memstream and must be freed on failure too.
  std::free(buffer);
  return ok;
}

} // namespace detail
} // namespace os::gfx

namespace headless {

bool writePNG(const std::string &path, int64_t width, int64_t height, int64_t stride, const uint8_t *pixels) {
  os::gfx::Packed packed;
  if (!os::gfx::pack(width, height, stride, pixels, packed)) return false;
  png_image image = os::gfx::describe(width, height, packed);
  bool ok = png_image_write_to_file(&image, path.c_str(), 0, packed.bytes.data(),
                                    static_cast<png_int_32>(packed.rowBytes), nullptr) != 0;
  png_image_free(&image);
  return ok;
}

} // namespace headless
